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

// Times one phase with the millisecond clock (see timeRegion).
template <class Container, class Body>
TimeStamp timePhase(Container& container, Body body) {
    const auto [start, end] = timeRegion(container, [] {
        TimeStamp reading;
        readClock(reading);
        return reading;
    }, body);
    return elapsed(end, start);
}

// The seed of every phase of a call: the milliseconds of a clock reading,
// times 1000 (so one of 1000 values below 1,000,000).
inline unsigned takeSeed() {
    TimeStamp reading;
    readClock(reading);
    return static_cast<unsigned>(reading.usec);
}

template <class P, class Rng = CRand>
void runInsertBenchmark(const P* sample, BenchResult& result) {
    PAL<P> pal;
    std::vector<P> vector;  // never reserved: its growth is part of the cost
    std::list<P> list;
    result.supportedNodes = SUPPORTED_NODES;
    result.payloadSize = sizeof(P);

    Rng draw;
    const unsigned seed = takeSeed();
    Rng::seed(seed);
    result.palTime = timePhase(pal, [&] { palInsertPhase(pal, *sample, insertOrder, SUPPORTED_NODES, draw); });
    Rng::seed(seed);
    result.vectorTime =
        timePhase(vector, [&] { sequenceInsertPhase(vector, *sample, insertOrder, SUPPORTED_NODES, draw); });
    Rng::seed(seed);
    result.listTime = timePhase(list, [&] { listInsertPhase(list, *sample, insertOrder, SUPPORTED_NODES, draw); });
}  // the list and vector are released here, after the last reading

template <class P, class Rng = CRand>
void runDeleteBenchmark(const P* sample, BenchResult& result) {
    PAL<P> pal;
    std::vector<P> vector;
    std::list<P> list;
    result.supportedNodes = SUPPORTED_NODES;
    result.payloadSize = sizeof(P);

    fillPal(pal, *sample, SUPPORTED_NODES);
    appendCopies(vector, *sample, SUPPORTED_NODES);
    appendCopies(list, *sample, SUPPORTED_NODES);

    Rng draw;
    const unsigned seed = takeSeed();
    Rng::seed(seed);
    result.palTime = timePhase(pal, [&] { palDeletePhase(pal, deleteOrder, SUPPORTED_NODES, draw); });
    Rng::seed(seed);
    result.vectorTime = timePhase(vector, [&] { sequenceDeletePhase(vector, deleteOrder, SUPPORTED_NODES, draw); });
    Rng::seed(seed);
    result.listTime = timePhase(list, [&] { listDeletePhase(list, deleteOrder, SUPPORTED_NODES, draw); });
}

}  // namespace palbench
