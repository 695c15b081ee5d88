// palbench_micro: the workloads' phase loops under Google Benchmark, one batch
// of SUPPORTED_NODES operations per iteration, for the PAL, the standard
// containers, Boost's nearest relatives, the floors and the ratio family.
//
// Names: <operation>/<order>/<container>/<payload bytes> for the batches of
// SUPPORTED_NODES, ratio/<operation>/<order>/<payload bytes> for every
// container's batch in one iteration, ratio/<operation>/<order>/<payload
// bytes>/n:<n> for the same at another element count; and past filling and
// emptying (uses.hpp), traverse/<shape>/<container>/<payload bytes>,
// access/rand/<container>/<payload bytes> and mix/<mix>/<container>/<payload
// bytes>.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "micro/cases.hpp"
#include "micro/containers.hpp"
#include "micro/flags.hpp"
#include "micro/floors.hpp"
#include "micro/harness.hpp"
#include "micro/layout.hpp"
#include "micro/machine.hpp"
#include "micro/plan.hpp"
#include "micro/ratio.hpp"
#include "micro/report_file.hpp"
#include "micro/reporters.hpp"
#include "micro/scripts.hpp"
#include "micro/uses.hpp"
#include "micro/vocabulary.hpp"
#include "platform/platform.hpp"

namespace palbench::micro {
namespace {

#if defined(__OPTIMIZE__) && defined(NDEBUG)
constexpr bool OPTIMISED_BUILD = true;
#else
constexpr bool OPTIMISED_BUILD = false;
#endif

// Wall time, set-up included, that the plan gives one repetition of a case:
// with 5 repetitions, the 648 batch cases (at most 648 * 5 * 0.15 s = 486 s,
// plus a first batch of each to plan it) take less than 10 minutes on one
// core. A ratio case runs every entry in the running in each of its rounds,
// and at least three rounds per entry, in whole blocks of as many rounds as
// entries (in a block each entry is expected to take each place of the
// shuffled order once), so that the medians have enough rounds for a spread
// of 2 % on a busy host. Every budget holds the warm-up batch too (see
// warmBatch).
constexpr Budget BATCH_BUDGET{0.15};
template <class P>
Budget ratioBudget(const Round<P>& round) {
    const auto entries = static_cast<std::int64_t>(round.running());
    return {0.6, 3 * entries, entries};
}

// Registers the case of every container for batch b, named by pattern with
// its container and record size filled in, with the budget given.
template <class P>
void addContainers(Plan& plan, Blocks& blocks, const std::string& pattern, const Batch& b, const Budget& budget) {
    const std::string bytes = std::to_string(sizeof(P));
    forEachContainer<P>([&]<class Peer>() {
        plan.add(
            filled(pattern, {{"container", Peer::name}, {"bytes", bytes}}), caseCounters(Peer::cost), budget,
            [b, &blocks](benchmark::State& s) { containerCase<P, typename Peer::Home>(s, b, blocks, Peer::cost); },
            warmed([b, &blocks](Collect c) { return containerBatch<P, typename Peer::Home>(b, blocks, c); }));
    });
}

// The ratio case of batch b, named by its count, when the filter selects
// it: its entries' standings are set first (by their batches' first
// operations, see budget.hpp), since they decide its counters.
template <class P>
void addRatio(Plan& plan, Blocks& blocks, const Batch& b) {
    const std::string bytes = std::to_string(sizeof(P)), n = std::to_string(b.n);
    const std::string name =
        filled(b.n == SUPPORTED_NODES ? RATIO_NAME : RATIO_COUNT_NAME,
               {{"op", operationName(b.operation)}, {"order", orderName(b.order)}, {"bytes", bytes}, {"n", n}});
    if (!plan.selects(name)) return;
    Round<P> round{b, &blocks};
    round.stand(!plan.listing());
    plan.add(
        name, ratioCounters<P>(round), ratioBudget<P>(round), [round](benchmark::State& s) { ratioCase<P>(s, round); },
        [round]() mutable {
            std::array<std::chrono::nanoseconds, Round<P>::SIZE> timed{};
            return round.run(round.listOrder(), timed);
        });
}

template <class P>
void registerPayload(Plan& plan, Blocks& blocks, const CountChoice& counts) {
    std::byte* const storage = blocks.storage.data();
    const std::byte* const sample = blocks.samples.bytesOf<P>();
    const std::string bytes = std::to_string(sizeof(P));
    for (Operation op : OPERATIONS) {
        for (Order order : ORDERS) {
            const Batch b{op, order, SUPPORTED_NODES};
            const std::string batch = filled(BATCH_NAME, {{"op", operationName(op)}, {"order", orderName(order)}});
            addContainers<P>(plan, blocks, batch, b, BATCH_BUDGET);
            if (hasFloors(order)) {
                for (const Floor& floor : FLOORS<P>)
                    plan.add(
                        filled(batch, {{"container", floor.name}, {"bytes", bytes}}), caseCounters(floor.cost),
                        BATCH_BUDGET, [=](benchmark::State& s) { floorCase<P>(s, b, storage, sample, floor); },
                        warmed([=](Collect c) { return floorBatch(storage, sample, floor, b, c); }));
            }
            for (std::int32_t n : ratioCounts(counts, PAL<P>::CAPACITY)) addRatio<P>(plan, blocks, Batch{op, order, n});
        }
    }
}

// The traversal, access and mix cases of every container, each with the
// batch budget: a batch's set-up builds the container its script gives.
template <class P>
void registerUses(Plan& plan, Blocks& blocks, const Scripts& scripts) {
    const std::string bytes = std::to_string(sizeof(P));
    Blocks* const b = &blocks;
    forEachContainer<P>([&]<class Peer>() {
        using Home = typename Peer::Home;
        const std::string use = filled(USE_NAME, {{"container", Peer::name}, {"bytes", bytes}});
        for (std::size_t i = 0; i < std::size(SHAPES); ++i) {
            const Script* const shape = &scripts.shapes[i];
            plan.add(
                filled(use, {{"op", TRAVERSE}, {"order", shapeName(SHAPES[i])}}), namesOf(traverseCounterValues(0, {})),
                BATCH_BUDGET, [=](benchmark::State& s) { traverseCase<P, Home>(s, *shape, *b); },
                warmed([=](Collect c) { return traverseBatch<P, Home>(*shape, *b, c); }));
        }
        const std::vector<std::int32_t>* const positions = &scripts.positions;
        plan.add(
            filled(use, {{"op", ACCESS}, {"order", orderName(Order::Random)}}),
            namesOf(accessCounterValues<Home>(0, {})), BATCH_BUDGET,
            [=](benchmark::State& s) { accessCase<P, Home>(s, *positions, *b); },
            warmed([=](Collect c) { return accessBatch<P, Home>(*positions, *b, c); }));
        for (std::size_t i = 0; i < std::size(MIXES); ++i) {
            const Script* const mix = &scripts.mixes[i];
            plan.add(
                filled(use, {{"op", MIX}, {"order", mixName(MIXES[i])}}), namesOf(useCounterValues(0, 0)), BATCH_BUDGET,
                [=](benchmark::State& s) { mixCase<P, Home>(s, *mix, *b); },
                warmed([=](Collect c) { return mixBatch<P, Home>(*mix, *b, c); }));
        }
    });
}

// The names of the list, in its order: the report publishes them, so that
// no other file need repeat them.
template <class Names>
std::string joined(const Names& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ",") + std::string(name);
    return out;
}

void addHarnessContext(const Plan& plan) {
    std::string bounds;
    for (const Floor& floor : FLOORS<SmallestPayload>)  // every payload has the same floors
        bounds += (bounds.empty() ? "" : ";") + std::string(floor.name) + ":" + std::string(floor.bounds);
    benchmark::AddCustomContext("palbench_micro_containers", joined(containerNames()));
    benchmark::AddCustomContext("palbench_micro_floors", joined(floorNames()));
    // Which containers each floor bounds: floor:container,container;...
    benchmark::AddCustomContext("palbench_micro_floor_bounds", bounds);
    // The record sizes, the traversals' shapes and the mixes, in the
    // harness's order: bytes,bytes,... and name,name,...
    benchmark::AddCustomContext("palbench_micro_payloads", joined(payloadSizes()));
    benchmark::AddCustomContext("palbench_micro_shapes", joined(shapeNames()));
    benchmark::AddCustomContext("palbench_micro_mixes", joined(mixNames()));
    addVocabularyContext();
    benchmark::AddCustomContext("palbench_micro_iterations", plan.describe());
    benchmark::AddCustomContext("palbench_micro_callgrind",
                                CALLGRIND_REQUESTS ? "client requests collect each timed batch but a repetition's first"
                                                   : "no client requests: built without valgrind/callgrind.h");
}

// Runs what the plan registered through the harness's reporters, the report
// file's into report when there is one; returns the exit status.
int runCases(const Plan& plan, const ReportFile* report) {
    using benchmark::FLAGS_benchmark_format, benchmark::FLAGS_benchmark_out, benchmark::FLAGS_benchmark_out_format;
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (!plan.filterCompiled()) {
        std::fprintf(stderr, "palbench_micro: --benchmark_filter=%s: not an extended regular expression\n",
                     filter.c_str());
        return WENT_WRONG;
    }
    if (!plan.any()) {
        std::fprintf(stderr, "palbench_micro: no case matches --benchmark_filter=%s\n", filter.c_str());
        return WENT_WRONG;
    }
    benchmark::SetBenchmarkFilter(".");  // the plan registered only what the filter selects
    const std::vector<std::string> entries(Round<SmallestPayload>::NAMES.begin(), Round<SmallestPayload>::NAMES.end());
    const std::string unfinished = report != nullptr ? report->unfinished() : "";
    Output display(reporterFor(FLAGS_benchmark_format, plan.counters(), entries), "standard output", unfinished);
    std::size_t ran = 0;
    if (report == nullptr) {
        ran = benchmark::RunSpecifiedBenchmarks(&display);
    } else {
        Output file(reporterFor(FLAGS_benchmark_out_format, plan.counters(), entries),
                    "the report file " + FLAGS_benchmark_out, unfinished);
        // The library opens the file the flag names.
        const std::string target = std::exchange(FLAGS_benchmark_out, report->path());
        ran = benchmark::RunSpecifiedBenchmarks(&display, &file);
        FLAGS_benchmark_out = target;
    }
    return ran > 0 ? 0 : WENT_WRONG;
}

}  // namespace
}  // namespace palbench::micro

int main(int argc, char** argv) {
    using namespace palbench::micro;
    // A closed standard output would be taken by the first file opened, the
    // report file perhaps, and the console's lines written into it.
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        std::fputs("palbench_micro: could not write standard output: it is closed\n", stderr);
        return WENT_WRONG;
    }
    // A closed pipe then fails the write, which ends the run with a line
    // (reporters.hpp), where the signal would end it with none.
    palbench::platform::reportBrokenPipesAsWriteErrors();
    const std::variant<std::size_t, FlagError> heapOffset = takeHeapOffset(argc, argv);
    if (const FlagError* error = std::get_if<FlagError>(&heapOffset)) failOnFlag(*error);
    const std::variant<HarnessFlags, FlagError> harnessFlags = readHarnessFlags(argc, argv, MOST_COUNT);
    if (const FlagError* error = std::get_if<FlagError>(&harnessFlags)) failOnFlag(*error);
    const HarnessFlags& flags = std::get<HarnessFlags>(harnessFlags);
    if (const std::optional<FlagError> error = initialize(argc, argv)) failOnFlag(*error);
    std::optional<ReportFile> report;
    if (!benchmark::FLAGS_benchmark_out.empty()) {
        std::variant<ReportFile, std::string> opened = ReportFile::open(benchmark::FLAGS_benchmark_out);
        if (const std::string* error = std::get_if<std::string>(&opened)) failOnFlag(*error);
        report.emplace(std::move(std::get<ReportFile>(opened)));
    }
    if constexpr (!OPTIMISED_BUILD) {
        std::fputs(
            "***WARNING*** palbench_micro was built without optimisation or with assertions on; "
            "its timings do not stand for the release build.\n",
            stderr);
        benchmark::AddCustomContext("palbench_micro_build", "unoptimised: timings are not representative");
    } else {
        benchmark::AddCustomContext("palbench_micro_build", "optimised");
    }
    addMachineContext();
    benchmark::AddCustomContext("palbench_micro_heap", keepHeapPagesMapped()
                                                           ? "pages kept mapped: mmap and trim thresholds fixed"
                                                           : "glibc's own mmap and trim thresholds");
    const std::vector<std::byte> pad = heapPad(std::get<std::size_t>(heapOffset));
    benchmark::AddCustomContext("palbench_micro_heap_offset", std::to_string(pad.size()));
    Plan plan(flags.batches, flags.minTimeGiven, benchmark::FLAGS_benchmark_list_tests,
              benchmark::GetBenchmarkFilter());
    addHarnessContext(plan);
    Blocks blocks;
    const Scripts scripts;
    forEachMicroPayload([&]<class P>() {
        registerPayload<P>(plan, blocks, flags.counts);
        registerUses<P>(plan, blocks, scripts);
    });
    const int status = runCases(plan, report ? &*report : nullptr);
    benchmark::Shutdown();
    if (const int error = standardOutputError()) {
        sayNotWritten("standard output", error);
        return WENT_WRONG;
    }
    if (status != 0 || !report) return status;
    if (const std::optional<std::string> error = report->commit()) {
        std::fprintf(stderr, "palbench_micro: %s\n", error->c_str());
        return WENT_WRONG;
    }
    return 0;
}
