// palbench_micro: the workloads' phase loops under Google Benchmark, one batch
// of SUPPORTED_NODES operations per iteration, for the PAL, the standard
// containers, Boost's nearest relatives, the floors and the ratio family.
//
// Names: <operation>/<order>/<container>/<payload bytes> for the batches of
// SUPPORTED_NODES, sweep/insert_<order>/<container>/<payload bytes>/n:<n> for
// the sweep over the element count, ratio/<operation>/<order>/<payload bytes>
// for every container's batch in one iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "micro/containers.hpp"
#include "micro/floors.hpp"
#include "micro/harness.hpp"
#include "micro/machine.hpp"
#include "micro/plan.hpp"
#include "micro/ratio.hpp"

namespace palbench::micro {
namespace {

#if defined(__OPTIMIZE__) && defined(NDEBUG)
constexpr bool OPTIMISED_BUILD = true;
#else
constexpr bool OPTIMISED_BUILD = false;
#endif

// Wall time, set-up included, that the plan gives one repetition of a case:
// with 5 repetitions, the 648 batch cases (at most 648 * 5 * 0.15 s = 486 s,
// plus a first batch of each to plan it) and the 1,458 sweep points (at most
// 365 s plus theirs) each take less than 10 minutes on one core. A ratio
// case runs every container in each of its rounds, and at least three rounds
// with each entry in each place of the order, so that the medians have
// enough rounds for a spread of 2 % on a busy host.
constexpr Budget BATCH_BUDGET{0.15};
constexpr Budget SWEEP_BUDGET{0.05};
template <class P>
constexpr Budget RATIO_BUDGET{0.6, 3 * static_cast<std::int64_t>(Round<P>::SIZE), Round<P>::SIZE};

constexpr const char* operationName(Operation op) { return op == Operation::Insert ? "insert" : "delete"; }

constexpr const char* orderName(Order order) {
    switch (order) {
        case Order::Start: return "start";
        case Order::End: return "end";
        default: return "rand";
    }
}

constexpr Operation OPERATIONS[] = {Operation::Insert, Operation::Delete};
constexpr Order ORDERS[] = {Order::Start, Order::Random, Order::End};
constexpr Order SWEEP_ORDERS[] = {Order::Start, Order::Random};

// Element counts of the sweep: 64 doubling up to the PAL's capacity for the
// payload, with SUPPORTED_NODES and the capacity itself.
std::vector<std::int32_t> sweepSizes(std::int32_t capacity) {
    std::vector<std::int32_t> sizes;
    for (std::int32_t n = 64; n < capacity; n *= 2) sizes.push_back(n);
    if (SUPPORTED_NODES < capacity) sizes.push_back(SUPPORTED_NODES);
    sizes.push_back(capacity);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Registers the case prefix<container>/<payload bytes><suffix> of every
// container for batch b, with the budget given.
template <class P>
void addContainers(Plan& plan, Blocks& blocks, const std::string& prefix, const std::string& suffix, const Batch& b,
                   const Budget& budget) {
    forEachContainer<P>([&]<class Peer>() {
        plan.add(
            prefix + std::string(Peer::name) + "/" + std::to_string(sizeof(P)) + suffix, budget,
            [b, &blocks](benchmark::State& s) { containerCase<P, typename Peer::Home>(s, b, blocks, Peer::cost); },
            [b, &blocks] { return containerBatch<P, typename Peer::Home>(b, blocks); });
    });
}

template <class P>
void registerPayload(Plan& plan, Blocks& blocks) {
    std::byte* const storage = blocks.storage.data();
    const std::string bytes = "/" + std::to_string(sizeof(P));
    for (Operation op : OPERATIONS) {
        for (Order order : ORDERS) {
            const Batch b{op, order, SUPPORTED_NODES};
            const std::string prefix = std::string(operationName(op)) + "/" + orderName(order) + "/";
            addContainers<P>(plan, blocks, prefix, "", b, BATCH_BUDGET);
            for (const Floor& floor : FLOORS<P>) {
                plan.add(
                    prefix + std::string(floor.name) + bytes, BATCH_BUDGET,
                    [=](benchmark::State& s) { floorCase<P>(s, b, storage, floor.shift, floor.cost); },
                    [=] { return floorBatch(storage, floor.shift, b); });
            }
            plan.add(
                std::string("ratio/") + operationName(op) + "/" + orderName(order) + bytes, RATIO_BUDGET<P>,
                [b, &blocks](benchmark::State& s) { ratioCase<P>(s, b, blocks); },
                [round = Round<P>{b, &blocks}]() mutable {
                    std::array<std::chrono::nanoseconds, Round<P>::SIZE> timed{};
                    return round.run(0, timed);
                });
        }
    }
    for (Order order : SWEEP_ORDERS) {
        const std::string prefix = std::string("sweep/insert_") + orderName(order) + "/";
        for (std::int32_t n : sweepSizes(PAL<P>::CAPACITY))
            addContainers<P>(plan, blocks, prefix, "/n:" + std::to_string(n), Batch{Operation::Insert, order, n},
                             SWEEP_BUDGET);
    }
}

}  // namespace
}  // namespace palbench::micro

int main(int argc, char** argv) {
    using namespace palbench::micro;
    const CommandLine commandLine = CommandLine::read(argc, argv);  // before Initialize takes the flags out
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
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
    Plan plan(commandLine, benchmark::GetBenchmarkFilter());
    benchmark::AddCustomContext("palbench_micro_iterations",
                                plan.isActive() ? "planned: batches per repetition fit a wall-time budget"
                                                : "Google Benchmark's: timed work reaches --benchmark_min_time");
    Blocks blocks;
    palbench::forEachPayloadType([&]<class P>() { registerPayload<P>(plan, blocks); });
    plan.runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
