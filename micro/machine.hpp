#pragma once
// What the report says about the machine beyond Google Benchmark's context
// (which has the CPU count, the caches, the nominal clock and the load):
// the processor's model, the CPUs the run was allowed on, and the toolchain.
// Published figures name their machine from here.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/utsname.h>

#include <fstream>
#include <string>

#if __has_include(<boost/version.hpp>)
#include <boost/version.hpp>
#endif

namespace palbench::micro {

// The CPUs of an affinity mask, as ranges: "14", "0-11".
inline std::string cpuRanges(const cpu_set_t& set) {
    std::string out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        out += (out.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
        cpu = last;
    }
    return out;
}

// The model, family/model numbers and current clock of `cpu` from
// /proc/cpuinfo (of its first entry when `cpu` has none).
inline void addCpuInfo(int cpu) {
    struct Entry {
        std::string model, family, number, mhz;
    };
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    Entry entry, chosen;
    bool first = true, isCpu = false;
    const auto close = [&] {
        if (first || isCpu) chosen = entry;
        first = false;
    };
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        key.erase(key.find_last_not_of(" \t") + 1);
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "processor") {
            if (!entry.model.empty()) close();
            entry = {};
            isCpu = value == std::to_string(cpu);
        } else if (key == "model name") {
            entry.model = value;
        } else if (key == "cpu family") {
            entry.family = value;
        } else if (key == "model") {
            entry.number = value;
        } else if (key == "cpu MHz") {
            entry.mhz = value;
        }
    }
    close();
    benchmark::AddCustomContext("cpu_model", chosen.model.empty() ? "unknown" : chosen.model);
    if (!chosen.family.empty()) benchmark::AddCustomContext("cpu_family_model", chosen.family + "/" + chosen.number);
    if (!chosen.mhz.empty()) benchmark::AddCustomContext("cpu_mhz_at_start", chosen.mhz);
}

inline void addMachineContext() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const bool known = sched_getaffinity(0, sizeof set, &set) == 0;
    int first = 0;
    if (known)
        while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &set)) ++first;
    addCpuInfo(first);
    benchmark::AddCustomContext("cpus_allowed", known ? cpuRanges(set) : "unknown");
    utsname name{};
    if (uname(&name) == 0) benchmark::AddCustomContext("kernel", std::string(name.sysname) + " " + name.release);
    benchmark::AddCustomContext("compiler_version", __VERSION__);
#ifdef BOOST_LIB_VERSION
    benchmark::AddCustomContext("boost", BOOST_LIB_VERSION);
#endif
}

}  // namespace palbench::micro
