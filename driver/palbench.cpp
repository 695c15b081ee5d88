#include "driver/palbench.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "bench/workloads.hpp"
#include "driver/report.hpp"
#include "platform/platform.hpp"

namespace palbench {
namespace {

int fail(const std::string& what, const char* why) {
    std::cerr << "palbench: " << what << ": " << why << std::endl;
    return 1;
}

// The stream and the C library's buffer both have to reach the file.
bool outputDelivered() {
    std::cout.flush();
    const bool streamOk = static_cast<bool>(std::cout);
    const bool fileOk = std::fflush(stdout) == 0 && !std::ferror(stdout);
    return streamOk && fileOk;
}

}  // namespace

int runBenchmark(const CommandLine& commandLine, const BenchTable& table) {
    ResultTable results;  // every call overwrites every field
    ResultTable averages{};
    TimeStamp totalTime{};
    auto runs = [&] {
        prefaultWorkloadFrame();
        totalTime = runAll(table, commandLine.iterations, results, averages);
    };
    try {
        if (const int rc = platform::runOnStack(WORKLOAD_STACK_BYTES, runs); rc != 0)
            return fail("cannot have a " + std::to_string(WORKLOAD_STACK_BYTES) + "-byte stack for the workloads",
                        std::strerror(rc));
    } catch (const std::bad_alloc&) {
        return fail("a container could not obtain memory", "run abandoned, no report");
    }
    printReport(totalTime, results, averages, commandLine.iterations);
    return 0;
}

int runPalbench(int argc, const char* const* argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    std::cout << commandLine.text;
    int status = 0;
    if (!commandLine.showUsage) {
        applySettings(commandLine);
        status = runBenchmark(commandLine, makeBenchTable(commandLine.operation));
    }
    if (!outputDelivered() && status == 0) {
        return fail("cannot write to standard output", std::strerror(errno));
    }
    return status;
}

}  // namespace palbench
