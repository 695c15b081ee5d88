#pragma once
// How long each case runs. Google Benchmark repeats a case until its timed
// work reaches --benchmark_min_time (0.5 s by default), whatever its untimed
// set-up costs: a batch that deletes 2,283 records from the end takes 5 us
// after 130 us of filling, so its wall time would be 25 times its timed work.
// The plan bounds every case by its wall time instead: before the run, each
// case selected by the filter runs a few batches, set-up and destruction
// included, and is registered with the number of batches per repetition
// that fills its family's wall-time budget.
//
// Google Benchmark 1.7.1 lets a benchmark's own Iterations() (or MinTime())
// win over --benchmark_min_time, and writes it into the benchmark's name
// ("insert/end/pal/77/iterations:23/manual_time"). So the plan stands aside,
// leaving Google Benchmark's own rules to every case, whenever a minimum time
// is given (--benchmark_min_time or BENCHMARK_MIN_TIME) and when listing; and
// it reports through reporters that drop the iteration part, so that a name
// is the same with or without a plan and on every machine.

#include <benchmark/benchmark.h>

#include <regex.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palbench::micro {

// The value Google Benchmark's Initialize will give its flag `name`: the
// last --name=VALUE in argv (a bare --name for a switch reads as ""), else
// the environment variable NAME, else nothing. Must run before Initialize,
// which removes the flags it knows from argv.
inline std::optional<std::string> benchmarkFlag(int argc, char** argv, std::string_view name, bool isSwitch = false) {
    std::optional<std::string> value;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("--") || arg.substr(2, name.size()) != name) continue;
        const std::string_view rest = arg.substr(2 + name.size());
        if (rest.starts_with('='))
            value = std::string(rest.substr(1));
        else if (rest.empty() && isSwitch)
            value = "";
    }
    if (value) return value;
    std::string env(name);
    std::transform(env.begin(), env.end(), env.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (const char* set = std::getenv(env.c_str())) return std::string(set);
    return std::nullopt;
}

// Google Benchmark's reading of a switch's value.
inline bool truthy(std::string_view value) {
    if (value.empty()) return true;
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.size() == 1)
        return std::isalnum(static_cast<unsigned char>(lower[0])) && lower != "0" && lower != "f" && lower != "n";
    return lower != "false" && lower != "no" && lower != "off";
}

// The flags the plan depends on.
struct CommandLine {
    bool minTimeGiven = false;
    bool listing = false;
    std::optional<std::string> out;
    std::string outFormat = "json";

    static CommandLine read(int argc, char** argv) {
        CommandLine c;
        c.minTimeGiven = benchmarkFlag(argc, argv, "benchmark_min_time").has_value();
        const auto list = benchmarkFlag(argc, argv, "benchmark_list_tests", true);
        c.listing = list && truthy(*list);
        c.out = benchmarkFlag(argc, argv, "benchmark_out");
        if (c.out && c.out->empty()) c.out.reset();
        c.outFormat = benchmarkFlag(argc, argv, "benchmark_out_format").value_or("json");
        return c;
    }
};

// Passes every report on to another reporter with the iteration part of each
// name emptied (see above). Google Benchmark sets the stream of the reporter
// it is given; the inner reporter writes to the same.
class PlainNames final : public benchmark::BenchmarkReporter {
    benchmark::BenchmarkReporter& inner;

public:
    explicit PlainNames(benchmark::BenchmarkReporter& to) : inner(to) {}
    bool ReportContext(const Context& context) override {
        inner.SetOutputStream(&GetOutputStream());
        inner.SetErrorStream(&GetErrorStream());
        return inner.ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> renamed = runs;
        for (Run& run : renamed) run.run_name.iterations.clear();
        inner.ReportRuns(renamed);
    }
    void Finalize() override { inner.Finalize(); }
};

// The wall time of one call of batch(), set-up and destruction included: the
// least of up to three calls, fewer when they pass 20 ms (the first call of a
// case may pay for first touches the later ones do not).
template <class BatchFn>
double wallSecondsPerBatch(BatchFn& batch) {
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    double least = 0;
    for (int k = 0; k < 3; ++k) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(batch());
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        least = k == 0 ? seconds : std::min(least, seconds);
        if (end - begin > std::chrono::milliseconds(20)) break;
    }
    return least;
}

// How many batches a repetition of a case runs: as many as fit its budget,
// but at least `least`, rounded up to a multiple of `multiple`.
struct Budget {
    double seconds;
    std::int64_t least = 1;
    std::int64_t multiple = 1;
};

constexpr std::int64_t batchesWithin(const Budget& budget, double wallPerBatch) {
    constexpr double MOST = 10'000'000;
    const double fit = wallPerBatch > 0 ? budget.seconds / wallPerBatch : MOST;
    const std::int64_t n = static_cast<std::int64_t>(std::clamp(fit, static_cast<double>(budget.least), MOST));
    return (n + budget.multiple - 1) / budget.multiple * budget.multiple;
}

class Plan {
public:
    // filter: --benchmark_filter as Initialize read it.
    Plan(const CommandLine& commandLine, std::string filter)
        : flags(commandLine), active(!flags.minTimeGiven && !flags.listing) {
        // Google Benchmark's rules: empty or "all" is everything, a leading
        // '-' negates, and the rest is an extended regex searched for in the
        // full name.
        if (filter.empty() || filter == "all") filter = ".";
        if (filter.starts_with('-')) {
            negated = true;
            filter.erase(0, 1);
        }
        compiled = regcomp(&pattern, filter.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
        if (!compiled) active = false;  // Google Benchmark reports the bad filter itself
    }
    ~Plan() {
        if (compiled) regfree(&pattern);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    // Registers run(state) as the case `name` (timed by hand, in us); with a
    // plan, only when the filter selects it, and with as many iterations as
    // calls of batch() fit the budget.
    template <class Run, class BatchFn>
    void add(const std::string& name, const Budget& budget, Run run, BatchFn batch) {
        if (active && matches(name + "/manual_time") == negated) return;
        benchmark::internal::Benchmark* bm = benchmark::RegisterBenchmark(name.c_str(), run);
        bm->UseManualTime()->Unit(benchmark::kMicrosecond);
        if (active) {
            bm->Iterations(batchesWithin(budget, wallSecondsPerBatch(batch)));
            ++planned;
        }
    }

    void runSpecifiedBenchmarks() {
        if (!active || planned == 0) {
            benchmark::RunSpecifiedBenchmarks();
            return;
        }
        benchmark::SetBenchmarkFilter(".");  // the plan registered only what the filter selects
        PlainNames display(*benchmark::CreateDefaultDisplayReporter());
        if (!flags.out) {
            benchmark::RunSpecifiedBenchmarks(&display);
            return;
        }
        std::unique_ptr<benchmark::BenchmarkReporter> inner;
        if (flags.outFormat == "csv") {
            BENCHMARK_DISABLE_DEPRECATED_WARNING  // still the one --benchmark_out_format=csv writes
                inner = std::make_unique<benchmark::CSVReporter>();
            BENCHMARK_RESTORE_DEPRECATED_WARNING
        } else if (flags.outFormat == "console")
            inner = std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
        else
            inner = std::make_unique<benchmark::JSONReporter>();
        PlainNames file(*inner);
        benchmark::RunSpecifiedBenchmarks(&display, &file);
    }

    // Whether the plan sets the iterations (else Google Benchmark's rules do).
    bool isActive() const { return active; }

private:
    bool matches(const std::string& fullName) const { return regexec(&pattern, fullName.c_str(), 0, nullptr, 0) == 0; }

    CommandLine flags;
    bool active;
    bool negated = false;
    bool compiled = false;
    regex_t pattern{};
    std::size_t planned = 0;
};

}  // namespace palbench::micro
