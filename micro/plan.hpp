#pragma once
// How many batches each case runs, and which cases are registered. Google
// Benchmark repeats a case until its timed work reaches --benchmark_min_time
// (0.5 s by default), whatever its untimed set-up costs: a batch that deletes
// 2,283 records from the end takes 5 us after 130 us of filling, so its wall
// time would be 25 times its timed work. The plan bounds every case by its
// wall time instead: before the run, each case selected by the filter runs a
// few batches, set-up and destruction included, and is registered with the
// number of batches per repetition that fills its family's wall-time budget.
// --palbench_batches=N registers every selected case with N batches instead.
//
// A case's own Iterations() wins over --benchmark_min_time in Google
// Benchmark 1.7.1, so the plan stands aside, leaving the library's rules to
// every case, whenever a minimum time is given (and --palbench_batches is
// not), and when listing. The library writes a case's own iterations into
// its name; the reporters (reporters.hpp) take them out again.

#include <benchmark/benchmark.h>

#include <regex.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench/operation.hpp"

namespace palbench::micro {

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

// Who sets a case's batches per repetition.
enum class Batches {
    Planned,  // the plan, from the budget
    Fixed,    // --palbench_batches
    Library,  // Google Benchmark's own rules (a minimum time given, or listing)
};

// A case's full name: the library appends the time type.
inline std::string filterName(const std::string& name) { return name + "/manual_time"; }

class Plan {
public:
    // filter: --benchmark_filter as Initialize read it. Google Benchmark 1.7.1
    // offers no way to ask which names a filter selects, so the plan selects
    // by the library's rule: empty or "all" is everything, a leading '-'
    // negates, and the rest is an extended regex searched for in the name.
    // The name is tried with and without the time type the library appends
    // ("/manual_time"), so that '^insert/start/pal/77$' selects its case.
    // What the plan registered then runs: with iterations of their own the
    // library's names carry them, which no filter expects.
    Plan(std::optional<std::int64_t> fixed, bool minTimeGiven, bool listing, std::string filter)
        : batches(fixed && !listing         ? Batches::Fixed
                  : minTimeGiven || listing ? Batches::Library
                                            : Batches::Planned),
          fixedBatches(fixed.value_or(0)),
          listingOnly(listing) {
        if (filter.empty() || filter == "all") filter = ".";
        if (filter.starts_with('-')) {
            negated = true;
            filter.erase(0, 1);
        }
        compiled = regcomp(&pattern, filter.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
    }
    ~Plan() {
        if (compiled) regfree(&pattern);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    // Registers run(state) as the case `name` (timed by hand, in us) with the
    // counters it reports, when the filter selects it; with as many
    // iterations as the plan or --palbench_batches gives.
    template <class Run, class BatchFn>
    void add(const std::string& name, const std::vector<std::string>& counters, const Budget& budget, Run run,
             BatchFn batch) {
        if (!selects(name)) return;
        benchmark::internal::Benchmark* bm = benchmark::RegisterBenchmark(name.c_str(), run);
        bm->UseManualTime()->Unit(benchmark::kMicrosecond);
        if (batches == Batches::Fixed) bm->Iterations(fixedBatches);
        if (batches == Batches::Planned) bm->Iterations(batchesWithin(budget, wallSecondsPerBatch(batch)));
        selectedCounters.insert(counters.begin(), counters.end());
        ++registered;
    }

    // Every counter of the cases registered.
    const std::set<std::string>& counters() const { return selectedCounters; }

    // Whether the filter is an extended regex (else nothing is registered).
    bool filterCompiled() const { return compiled; }

    // Whether any case was registered.
    bool any() const { return registered > 0; }

    // Whether add() would register the case `name`: a case's set-up that
    // costs batches (the ratio family's standings) is done only then.
    bool selects(const std::string& name) const { return compiled && matchesFilter(name); }

    // Whether the run only lists the cases, and so runs no batch at all.
    bool listing() const { return listingOnly; }

    // What the report's context says about it.
    std::string describe() const {
        switch (batches) {
            case Batches::Planned: return "planned: batches per repetition fit a wall-time budget";
            case Batches::Fixed: return "fixed: " + std::to_string(fixedBatches) + " batches per repetition";
            case Batches::Library: return "Google Benchmark's: timed work reaches --benchmark_min_time";
        }
        unnamedEnumValue();
    }

private:
    bool matches(const std::string& name) const { return regexec(&pattern, name.c_str(), 0, nullptr, 0) == 0; }
    bool matchesFilter(const std::string& name) const {
        return (matches(name) || matches(filterName(name))) != negated;
    }

    Batches batches;
    std::int64_t fixedBatches;
    bool listingOnly;
    bool negated = false;
    bool compiled = false;
    regex_t pattern{};
    std::set<std::string> selectedCounters;
    std::size_t registered = 0;
};

}  // namespace palbench::micro
