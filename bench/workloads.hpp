#pragma once
// The insertion and deletion workloads: SUPPORTED_NODES operations on a PAL,
// then a std::vector, then a std::list, each phase timed by the millisecond
// clock. Instantiated once per payload type; each instance is a BenchFn.

#include <cstddef>
#include <list>
#include <vector>

#include "bench/clock.hpp"
#include "bench/payload.hpp"
#include "bench/phases.hpp"
#include "bench/result.hpp"
#include "bench/settings.hpp"
#include "pal/pal.hpp"

namespace palbench {

// Each workload call holds its PAL, a little over ARENA_BYTES, in its own
// frame; calls never nest. They must run on a stack at least this large.
inline constexpr std::size_t WORKLOAD_STACK_BYTES = 10'000'000;

// Writes every page of the stack that a workload call's frame will cover,
// from just below the caller's frame down, so that the page faults of a new
// stack are taken here, untimed, and not inside the first timed PAL phase.
// Top down, as a stack grows, page by page. Call it where the run loop will
// call the workloads from.
[[gnu::noinline]] inline void prefaultWorkloadFrame() {
    constexpr std::size_t PAGE = 4096;
    // The largest PAL and room for the frames between here and its own.
    std::byte frame[sizeof(PAL<SmallestPayload>) + 16 * PAGE];
    for (std::size_t at = sizeof frame; at >= PAGE; at -= PAGE) {
        frame[at - 1] = std::byte{0};
        escape(frame[at - 1]);
    }
}

inline TimeStamp clockReading() {
    TimeStamp reading;
    readClock(reading);
    return reading;
}

// Times one phase with the millisecond clock (see timeRegion).
template <class Container, class Body>
TimeStamp timePhase(Container& container, Body body) {
    const auto [start, end] = timeRegion(container, clockReading, body);
    return elapsed(end, start);
}

// The seed of every phase of a call: the milliseconds of a clock reading,
// times 1000 (so one of 1000 values below 1,000,000).
inline unsigned takeSeed() { return static_cast<unsigned>(clockReading().usec); }

// The skeleton of both workloads. A fresh PAL, vector and list (filled with
// SUPPORTED_NODES copies of the sample, untimed, when the phase deletes); one
// seed; then the timed phase on each in turn, PAL, vector, list, each after
// seeding the generator alike. The operation's own order setting is read once,
// here, for all three.
template <Operation OP, class P, class Rng>
void runWorkload(const P& sample, BenchResult& result) {
    static_assert(FITS_SUPPORTED_NODES<P>, "the PAL of this record holds fewer than SUPPORTED_NODES elements");
    PAL<P> pal;
    std::vector<P> vector;  // never reserved: its growth is part of the cost
    std::list<P> list;
    result.supportedNodes = SUPPORTED_NODES;
    result.payloadSize = sizeof(P);
    if constexpr (OP == Operation::Delete) {
        fill(pal, sample, SUPPORTED_NODES);
        fill(vector, sample, SUPPORTED_NODES);
        fill(list, sample, SUPPORTED_NODES);
    }
    const Order order = OP == Operation::Insert ? insertOrder : deleteOrder;

    Rng draw;
    const unsigned seed = takeSeed();
    const auto timed = [&](auto& container) {
        Rng::seed(seed);
        return timePhase(container, [&] { runPhase<OP>(container, sample, order, SUPPORTED_NODES, draw); });
    };
    result.palTime = timed(pal);
    result.vectorTime = timed(vector);
    result.listTime = timed(list);
}  // the list and vector are released here, after the last reading

template <class P, class Rng = CRand>
void runInsertBenchmark(const P* sample, BenchResult& result) {
    runWorkload<Operation::Insert, P, Rng>(*sample, result);
}

template <class P, class Rng = CRand>
void runDeleteBenchmark(const P* sample, BenchResult& result) {
    runWorkload<Operation::Delete, P, Rng>(*sample, result);
}

}  // namespace palbench
