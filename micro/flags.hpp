#pragma once
// The command line. Google Benchmark's flags are read as the library read
// them, from its own variables; palbench_micro's own flag and the checks of
// values the library would abort on (or take silently) are here.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "micro/cases.hpp"
#include "micro/reporters.hpp"

namespace benchmark {
// Google Benchmark 1.7.1 exports its flags (BENCHMARK_EXPORT) but installs no
// header that declares them; these are its declarations of the ones the
// harness reads, valid after Initialize: the command line, else the
// environment, with the library's own rules for every value. Another version
// may give a flag another type, so micro/CMakeLists.txt accepts 1.7 only.
extern bool FLAGS_benchmark_list_tests;
extern double FLAGS_benchmark_min_time;
extern double FLAGS_benchmark_min_warmup_time;
extern std::int32_t FLAGS_benchmark_repetitions;
extern std::string FLAGS_benchmark_format;
extern std::string FLAGS_benchmark_out;
extern std::string FLAGS_benchmark_out_format;
extern std::string FLAGS_benchmark_time_unit;
}  // namespace benchmark

namespace palbench::micro {

// What the library's flags cannot say.
struct HarnessFlags {
    // --palbench_batches=N: exactly N batches in every repetition of every case.
    std::optional<std::int64_t> batches;
    // Whether a minimum time was given at all. The library keeps only the
    // value, which cannot tell a given 0.5 s from its default.
    bool minTimeGiven = false;
    // --palbench_count=N or =axis: the element counts of the ratio family.
    CountChoice counts;
};

inline constexpr std::string_view BATCHES_FLAG = "--palbench_batches";
inline constexpr std::string_view COUNT_FLAG = "--palbench_count";
inline constexpr std::string_view AXIS = "axis";

// The one line for a flag value the harness cannot use.
using FlagError = std::string;

// The most batches --palbench_batches takes: the most iterations Google
// Benchmark 1.7 ever gives a case by its own rules. At microseconds to
// milliseconds a batch, set-up and warm-up included, that is already hours
// to weeks a repetition; 2^32 and more would be years.
inline constexpr std::int64_t MOST_BATCHES = 1'000'000'000;

// The number N of --palbench_batches=N: a whole number from 1 to
// MOST_BATCHES, in decimal digits alone.
inline std::optional<std::int64_t> batchCount(std::string_view text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > MOST_BATCHES) return std::nullopt;
    return n;
}

// The counts of --palbench_count=TEXT: "axis", or a whole number from 1 to
// most, in decimal digits alone.
inline std::optional<CountChoice> countChoice(std::string_view text, std::int32_t most) {
    if (text == AXIS) return CountChoice{SUPPORTED_NODES, true};
    std::int32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > most) return std::nullopt;
    return CountChoice{n, false};
}

// The value of argument arg if it is the flag `name`: "" for the flag alone,
// nullopt for another argument.
inline std::optional<std::string_view> flagValue(std::string_view arg, std::string_view name) {
    if (!arg.starts_with(name) || (arg.size() > name.size() && arg[name.size()] != '=')) return std::nullopt;
    return arg.size() > name.size() ? arg.substr(name.size() + 1) : "";
}

// Reads the harness's flags and takes its own out of argv (the library would
// report them as unrecognised). Must run before Initialize, which takes the
// library's out. The last of each flag given counts, as for the library's
// flags. mostCount: the largest element count the harness takes (see
// MOST_COUNT).
inline std::variant<HarnessFlags, FlagError> readHarnessFlags(int& argc, char** argv, std::int32_t mostCount) {
    HarnessFlags flags;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--benchmark_min_time=")) flags.minTimeGiven = true;
        if (const auto value = flagValue(arg, BATCHES_FLAG)) {
            flags.batches = batchCount(*value);
            if (!flags.batches)
                return FlagError(std::string(arg) + ": the number of batches must be a whole number from 1 to " +
                                 std::to_string(MOST_BATCHES));
        } else if (const auto count = flagValue(arg, COUNT_FLAG)) {
            const std::optional<CountChoice> counts = countChoice(*count, mostCount);
            if (!counts && countChoice(*count, std::numeric_limits<std::int32_t>::max()))
                return FlagError(std::string(arg) + ": more elements than a PAL of this build holds at any record " +
                                 "size (" + std::to_string(mostCount) + "), so no case would hold the PAL");
            if (!counts)
                return FlagError(std::string(arg) + ": the element count must be " + std::string(AXIS) +
                                 " or a whole number from 1 to " + std::to_string(mostCount) +
                                 ", the most a PAL of this build holds");
            flags.counts = *counts;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    if (std::getenv("BENCHMARK_MIN_TIME") != nullptr) flags.minTimeGiven = true;
    return flags;
}

inline bool isFormat(std::string_view format) { return format == "console" || format == "json" || format == "csv"; }

// A value of the library's output flags that it cannot use. Initialize
// answers one by printing the usage and exiting with status 0.
inline std::optional<FlagError> badOutputFlag() {
    using namespace benchmark;
    if (!isFormat(FLAGS_benchmark_format))
        return "--benchmark_format=" + FLAGS_benchmark_format + ": the format must be console, json or csv";
    if (!isFormat(FLAGS_benchmark_out_format))
        return "--benchmark_out_format=" + FLAGS_benchmark_out_format + ": the format must be console, json or csv";
    const std::string& unit = FLAGS_benchmark_time_unit;
    if (!unit.empty() && unit != "ns" && unit != "us" && unit != "ms" && unit != "s")
        return "--benchmark_time_unit=" + unit + ": the unit must be ns, us, ms or s";
    return std::nullopt;
}

inline std::string shown(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The longest minimum time, of the timed work or the warm-up, that a case
// may be given: a day. The library runs a case until its time is reached,
// so an infinite one (inf, or a number past a double's range) never ends,
// and one past some 10^9 s overflows the library's arithmetic of the
// iterations it plans, which then grow by one at a time.
inline constexpr double MOST_SECONDS = 86'400;

inline std::optional<FlagError> badTime(std::string_view flag, double seconds) {
    if (seconds >= 0 && seconds <= MOST_SECONDS) return std::nullopt;  // NaN fails both
    return std::string(flag) + "=" + shown(seconds) + ": a time must be from 0 to " + shown(MOST_SECONDS) + " seconds";
}

// A value of the library's flags that it would abort on or take without
// complaint, though no run can use it. Must run after Initialize.
inline std::optional<FlagError> badLibraryFlag() {
    using namespace benchmark;
    if (FLAGS_benchmark_repetitions < 1)
        return "--benchmark_repetitions=" + std::to_string(FLAGS_benchmark_repetitions) +
               ": the number of repetitions must be at least 1";
    if (auto error = badTime("--benchmark_min_time", FLAGS_benchmark_min_time)) return error;
    if (auto error = badTime("--benchmark_min_warmup_time", FLAGS_benchmark_min_warmup_time)) return error;
    // The library would create the file and leave it empty.
    if (FLAGS_benchmark_list_tests && !FLAGS_benchmark_out.empty())
        return "--benchmark_out=" + FLAGS_benchmark_out +
               ": --benchmark_list_tests writes no report, only the list on standard output";
    return badOutputFlag();
}

[[noreturn]] inline void failOnFlag(const FlagError& error) {
    std::fprintf(stderr, "palbench_micro: %s\n", error.c_str());
    std::exit(WENT_WRONG);
}

// Initialize's usage printer. The library calls it for --help, and for an
// output flag it cannot use, exiting with status 0 after either: the second
// is told apart by the flag's value, and gets one line and status 2, as
// does a usage that could not be written.
inline void printHelp() {
    if (const std::optional<FlagError> error = badOutputFlag()) failOnFlag(*error);
    benchmark::PrintDefaultHelp();
    std::printf(
        "          [--palbench_batches=<N>]  (exactly N batches per repetition of every case, whatever the plan "
        "says; 1 <= N <= %lld)\n"
        "          [--palbench_count=<N>|axis]  (the ratio family at N elements, not %d, or at each count of "
        "its axis: 64 doubling to each record size's PAL capacity)\n"
        "          [--palbench_heap_offset=<BYTES>]  (allocate and keep BYTES before the harness's own blocks)\n",
        static_cast<long long>(MOST_BATCHES), SUPPORTED_NODES);
    if (const int error = standardOutputError()) failToWrite("standard output", "", error);
}

// Initialize, with what the library says about a flag it does not know or
// a value it cannot read (a line of its own, and one of the flag left
// over) cut to one line.
inline std::optional<FlagError> initialize(int& argc, char** argv) {
    std::ostringstream complaints;
    std::streambuf* const standardError = std::cerr.rdbuf(complaints.rdbuf());
    benchmark::Initialize(&argc, argv, printHelp);
    std::cerr.rdbuf(standardError);
    const std::string said = complaints.str();
    if (argc > 1) {
        const std::string first = said.substr(0, said.find('\n'));
        return first.empty() ? std::string(argv[1]) + ": not a flag of palbench_micro or Google Benchmark" : first;
    }
    std::cerr << said;
    return badLibraryFlag();
}

}  // namespace palbench::micro
