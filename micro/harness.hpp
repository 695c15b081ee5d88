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
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "bench/payload.hpp"
#include "bench/phases.hpp"
#include "micro/moves.hpp"
#include "pal/pal.hpp"

namespace palbench::micro {

using Clock = std::chrono::steady_clock;
static_assert(Clock::is_steady);

// The PAL of every case lives here, as the workloads' PALs live in one stack
// frame used call after call. The block is written once before any case runs,
// so no batch pays for touching its pages first. The floors use it too.
inline constexpr std::size_t STORAGE_BYTES = sizeof(PAL<Payload77>);
template <class... Ps>
constexpr bool fitStorage(std::tuple<Ps...>*) {
    return ((sizeof(PAL<Ps>) <= STORAGE_BYTES && alignof(PAL<Ps>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) && ...);
}
static_assert(fitStorage(static_cast<PayloadTypesIn<std::tuple>*>(nullptr)));

inline std::vector<std::byte> makeStorage() {
    std::vector<std::byte> storage(STORAGE_BYTES);  // zero-filled: every page written
    escape(storage);
    return storage;
}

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

// The workloads' fills and phase loops by kind of container: the PAL's, the
// list's, and the random-access sequence's for every other container.
template <class P>
void fillFor(PAL<P>& pal, const P& sample, std::int32_t n) {
    fillPal(pal, sample, n);
}
template <class Container, class P>
void fillFor(Container& container, const P& sample, std::int32_t n) {
    appendCopies(container, sample, n);
}

template <class P>
void phaseFor(PAL<P>& pal, const P& sample, const Batch& b, CRand& draw) {
    if (b.operation == Operation::Insert)
        palInsertPhase(pal, sample, b.order, b.n, draw);
    else
        palDeletePhase(pal, b.order, b.n, draw);
}
template <class P, class Allocator>
void phaseFor(std::list<P, Allocator>& list, const P& sample, const Batch& b, CRand& draw) {
    if (b.operation == Operation::Insert)
        listInsertPhase(list, sample, b.order, b.n, draw);
    else
        listDeletePhase(list, b.order, b.n, draw);
}
template <class Seq, class P>
void phaseFor(Seq& seq, const P& sample, const Batch& b, CRand& draw) {
    if (b.operation == Operation::Insert)
        sequenceInsertPhase(seq, sample, b.order, b.n, draw);
    else
        sequenceDeletePhase(seq, b.order, b.n, draw);
}

// One case: make() returns a fresh, empty container of P records for every
// batch; seeding precedes every batch, as in the workloads.
template <class P, class Make>
void containerCase(benchmark::State& state, const Batch& b, Make make, Cost cost) {
    const P& sample = sampleOf<P>();
    const std::chrono::nanoseconds timed = iterate(state, [&] {
        decltype(auto) container = make();
        if (b.operation == Operation::Delete) fillFor(container, sample, b.n);
        CRand::seed(BATCH_SEED);
        CRand draw;
        return timeBatch(container, [&] { phaseFor(container, sample, b, draw); });
    });
    reportCounters(state, b, timed, cost, sizeof(P));
}

// --- Floors -------------------------------------------------------------------
// The least the batch's moves can cost in each layout, on the same positions:
// the PAL's links shifted one slot at its node stride, and the vector's
// records shifted by memmove. Neither writes the new element.

template <class P>
void shiftLinks(std::byte* arena, const Batch& b, const std::vector<std::int32_t>& indices) {
    constexpr std::ptrdiff_t STRIDE = PAL<P>::NODE_SIZE;
    std::byte* const links = arena + PAL<P>::LINK_OFFSET;
    for (std::int32_t k = 0; k < b.n; ++k) {
        const std::int32_t index = indices[static_cast<std::size_t>(k)];
        std::byte* const at = links + index * STRIDE;
        std::byte* const last = at + behind(b, k, index) * STRIDE;
        if (b.operation == Operation::Insert) {
            for (std::byte* to = last; to != at; to -= STRIDE) std::memcpy(to, to - STRIDE, 4);
        } else {
            for (std::byte* to = at; to != last; to += STRIDE) std::memcpy(to, to + STRIDE, 4);
        }
    }
}

template <class P>
void shiftRecords(std::byte* records, const Batch& b, const std::vector<std::int32_t>& indices) {
    constexpr std::size_t SIZE = sizeof(P);
    for (std::int32_t k = 0; k < b.n; ++k) {
        const std::size_t index = static_cast<std::size_t>(indices[static_cast<std::size_t>(k)]);
        const std::size_t bytes = static_cast<std::size_t>(behind(b, k, static_cast<std::int32_t>(index))) * SIZE;
        std::byte* const at = records + index * SIZE;
        if (b.operation == Operation::Insert)
            std::memmove(at + SIZE, at, bytes);
        else
            std::memmove(at, at + SIZE, bytes);
    }
}

// shift(storage, batch, indices) is one of the two above. The batch must fit
// the PAL: then its links and its records both lie within the storage.
template <class P, class Shift>
void floorCase(benchmark::State& state, const Batch& b, std::byte* storage, Shift shift, Cost cost) {
    assert(b.n <= PAL<P>::CAPACITY);
    const std::vector<std::int32_t> indices = drawIndices(b);
    const std::chrono::nanoseconds timed =
        iterate(state, [&] { return timeBatch(*storage, [&] { shift(storage, b, indices); }); });
    reportCounters(state, b, timed, cost, sizeof(P));
}

}  // namespace palbench::micro
