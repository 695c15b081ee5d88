#pragma once
// Running the nine workloads of the chosen operation and averaging their
// intervals.

#include <array>
#include <cstdint>

#include "bench/payload.hpp"
#include "bench/result.hpp"
#include "bench/settings.hpp"

namespace palbench {

// One workload of the table, bound to the sample of its payload type.
using BenchEntry = void (*)(BenchResult& result);

using BenchTable = std::array<BenchEntry, PAYLOAD_TYPE_COUNT>;
using ResultTable = std::array<BenchResult, PAYLOAD_TYPE_COUNT>;

template <class P, BenchFn<P> Workload>
constexpr BenchEntry benchEntry() {
    return [](BenchResult& result) { Workload(&sampleOf<P>(), result); };
}

// The nine workloads of the operation, in increasing payload size.
BenchTable makeBenchTable(Operation op);

// Folds the intervals of one call into the running average: the first run is
// copied, every later one halved together with the average so far. Each
// interval is folded as one count of microseconds, so seconds and
// microseconds carry into each other; the division rounds toward zero.
// supportedNodes and payloadSize of the average are not touched.
void averageInto(BenchResult& average, const BenchResult& current, bool firstRun);

// Calls every entry `iterations` times in table order, averaging after each
// call, and returns the time all of it took. Must run on a stack of at least
// WORKLOAD_STACK_BYTES.
TimeStamp runAll(const BenchTable& table, std::int32_t iterations, ResultTable& results, ResultTable& averages);

}  // namespace palbench
