#pragma once
// One benchmark iteration is one batch: a fresh container (filled, when the
// batch deletes, before the clock starts) and the workloads' phase loop over
// it, timed alone with the steady clock. Set-up, seeding and destruction lie
// outside the readings.

#include <benchmark/benchmark.h>

#include <array>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/payload.hpp"
#include "bench/phases.hpp"
#include "micro/callgrind.hpp"
#include "micro/counters.hpp"
#include "micro/homes.hpp"
#include "micro/moves.hpp"
#include "micro/payloads.hpp"
#include "pal/pal.hpp"

namespace palbench::micro {

using Clock = std::chrono::steady_clock;
static_assert(Clock::is_steady);

// The steady-clock time of body alone (see timeRegion), which callgrind
// counts when collect says so: the client requests sit inside the clock
// readings, next to body, so that a count covers what the time covers.
template <class Object, class Body>
std::chrono::nanoseconds timeBatch(Object& object, Collect collect, Body&& body) {
    const auto [start, end] = timeRegion(object, Clock::now, [&] { collected(collect, body); });
    return end - start;
}

// A case's counters, names and values: their one list. Registration takes
// the names before anything has run (caseCounters).
inline std::array<std::pair<std::string, double>, 3> caseCounterValues(Cost cost, double nsPerOp, double opsPerBatch,
                                                                       double moved) {
    return {{{std::string(NS_PER_OP), nsPerOp},
             {std::string(OPS_PER_BATCH), opsPerBatch},
             {std::string(counterName(cost)), moved}}};
}

inline std::vector<std::string> caseCounters(Cost cost) {
    std::vector<std::string> names;
    for (auto& counter : caseCounterValues(cost, 0, 0, 0)) names.push_back(std::move(counter.first));
    return names;
}

inline void reportCounters(benchmark::State& state, const Batch& b, std::chrono::nanoseconds timed, Cost cost,
                           std::size_t recordBytes) {
    const double operations = static_cast<double>(state.iterations()) * b.n;
    const double nsPerOp = operations > 0 ? static_cast<double>(timed.count()) / operations : 0.0;
    for (auto& [name, value] : caseCounterValues(cost, nsPerOp, b.n, batchCost(cost, b, recordBytes)))
        state.counters[name] = value;
}

// The cache state every timed batch starts from, in every case and in the
// ratio family alike: warm, the state the same batch leaves. Before each
// timed batch the batch runs once untimed (set-up, phase and destruction),
// so the container's memory, the heap's blocks it is given again, the
// sample and the code are in the caches as far as they fit, whatever ran
// before. Warm, not cold: a batch of 2,283 operations on a container of at
// most 2 MiB is what a program using the container again and again sees,
// and the state is reached by the batch's own accesses at the cost of one
// more batch, where a cold state (every line evicted) would need a pass over
// more than the last-level cache, some 20 to 60 MiB, before each batch of
// 5 us to 1 ms, and would time the memory's latency more than the layout.
// The batches of another container, or another program's writes to the
// shared cache, then no longer decide where a batch finds its lines.
// batch(collect) runs one batch and returns its timed part.
template <class BatchFn>
std::chrono::nanoseconds warmBatch(BatchFn&& batch, Collect collect) {
    (void)batch(Collect::Off);
    return batch(collect);
}

// One iteration of a case as the plan times it: a warm batch, not counted.
template <class BatchFn>
auto warmed(BatchFn batch) {
    return [batch]() mutable { return warmBatch(batch, Collect::Off); };
}

// The benchmark loop: batch(collect) does one batch's set-up and returns the
// time of its timed part; anything it destroys on return goes untimed. Each
// iteration is a warm batch (see warmBatch). Every batch but the first of the
// repetition is counted (see Collect).
template <class BatchFn>
std::chrono::nanoseconds iterate(benchmark::State& state, BatchFn batch) {
    std::chrono::nanoseconds timed{0};
    Collect collect = Collect::Off;
    for (auto _ : state) {
        const std::chrono::nanoseconds t = warmBatch(batch, collect);
        collect = Collect::On;
        state.SetIterationTime(std::chrono::duration<double>(t).count());
        timed += t;
    }
    return timed;
}

// One batch on a fresh container of Home (see homes.hpp), seeded as the
// workloads seed every batch; returns the phase's time. The container is
// destroyed on return, after the second clock reading.
template <class P, class Home>
std::chrono::nanoseconds containerBatch(const Batch& b, Blocks& blocks, Collect collect) {
    assert(b.n <= Home::CAPACITY && "the container holds the batch");
    const P& sample = blocks.samples.of<P>();
    Home home(blocks);
    auto& container = *home;
    if (b.operation == Operation::Delete) fill(container, sample, b.n);
    CRand::seed(BATCH_SEED);
    CRand draw;
    return timeBatch(container, collect, [&] {
        if (b.operation == Operation::Insert)
            runPhase<Operation::Insert>(container, sample, b.order, b.n, draw);
        else
            runPhase<Operation::Delete>(container, sample, b.order, b.n, draw);
    });
}

// One case: a batch per iteration on a fresh container of Home.
template <class P, class Home>
void containerCase(benchmark::State& state, const Batch& b, Blocks& blocks, Cost cost) {
    const std::chrono::nanoseconds timed =
        iterate(state, [&](Collect collect) { return containerBatch<P, Home>(b, blocks, collect); });
    reportCounters(state, b, timed, cost, sizeof(P));
}

}  // namespace palbench::micro
