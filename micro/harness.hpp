#pragma once
// One benchmark iteration is one batch: a fresh container (filled, when the
// batch deletes, before the clock starts) and the workloads' phase loop over
// it, timed alone with the steady clock. Set-up, seeding and destruction lie
// outside the readings.

#include <benchmark/benchmark.h>

#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/payload.hpp"
#include "bench/phases.hpp"
#include "micro/homes.hpp"
#include "micro/moves.hpp"
#include "pal/pal.hpp"

namespace palbench::micro {

using Clock = std::chrono::steady_clock;
static_assert(Clock::is_steady);

// The steady-clock time of body alone (see timeRegion).
template <class Object, class Body>
std::chrono::nanoseconds timeBatch(Object& object, Body&& body) {
    const auto [start, end] = timeRegion(object, Clock::now, body);
    return end - start;
}

// The per-case counters: the time per operation over all batches timed, and
// what each batch moves (the same in every batch, the positions being fixed
// by the seed).
inline void reportCounters(benchmark::State& state, const Batch& b, std::chrono::nanoseconds timed, Cost cost,
                           std::size_t recordBytes) {
    const double operations = static_cast<double>(state.iterations()) * b.n;
    state.counters["ns_per_op"] = operations > 0 ? static_cast<double>(timed.count()) / operations : 0.0;
    state.counters[std::string(counterName(cost))] = batchCost(cost, b, recordBytes);
}

// The benchmark loop: batch() does one iteration's set-up and returns the
// time of its timed part; anything it destroys on return goes untimed.
template <class BatchFn>
std::chrono::nanoseconds iterate(benchmark::State& state, BatchFn batch) {
    std::chrono::nanoseconds timed{0};
    for (auto _ : state) {
        const std::chrono::nanoseconds t = batch();
        state.SetIterationTime(std::chrono::duration<double>(t).count());
        timed += t;
    }
    return timed;
}

// One batch on a fresh container of Home (see homes.hpp), seeded as the
// workloads seed every batch; returns the phase's time. The container is
// destroyed on return, after the second clock reading.
template <class P, class Home>
std::chrono::nanoseconds containerBatch(const Batch& b, Blocks& blocks) {
    assert(b.n <= PAL<P>::CAPACITY && "the blocks hold a PAL's capacity");
    const P& sample = sampleOf<P>();
    Home home(blocks);
    auto& container = *home;
    if (b.operation == Operation::Delete) fill(container, sample, b.n);
    CRand::seed(BATCH_SEED);
    CRand draw;
    return timeBatch(container, [&] {
        if (b.operation == Operation::Insert)
            runPhase<Operation::Insert>(container, sample, b.order, b.n, draw);
        else
            runPhase<Operation::Delete>(container, sample, b.order, b.n, draw);
    });
}

// One case: a batch per iteration on a fresh container of Home.
template <class P, class Home>
void containerCase(benchmark::State& state, const Batch& b, Blocks& blocks, Cost cost) {
    const std::chrono::nanoseconds timed = iterate(state, [&] { return containerBatch<P, Home>(b, blocks); });
    reportCounters(state, b, timed, cost, sizeof(P));
}

}  // namespace palbench::micro
