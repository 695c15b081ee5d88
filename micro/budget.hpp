#pragma once
// Which entries of a ratio case take part in its rounds at the batch's
// count. An entry whose container cannot hold the count (the PAL and the
// containers in its storage block, the pmr list in its node block) is out
// by its capacity. An entry whose batch grows with the square of the count
// (the vector at the start of 20,000 records of 870 B moves some 170 GB a
// batch) is not timed to the end: its batch is projected from smaller
// batches of the same kind, and where the projection passes the budget and
// lies far behind the quickest container's, the entry is out of the running
// with what it projects. Far behind, so that no entry that could win is
// left out: the rest of the case is then ranked as if it had run.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "micro/batch.hpp"
#include "micro/moves.hpp"

namespace palbench::micro {

// An entry's batch lasting longer than this (its timed part)...
inline constexpr double BATCH_BUDGET_SECONDS = 0.1;
// ...and longer than this many times the quickest container's batch is
// not run. A projection from a smaller batch misses what the batch meets on
// the way (its data outgrowing a cache), by as much as some 2.5 times under
// and 1.3 over the batch measured (docs/micro.md, "Element counts"): an
// entry left out at 4 times the quickest is still slower than it where
// both err most.
inline constexpr double BUDGET_LEAD = 4;
// A projection starts from a batch of FIRST_PROBE operations and doubles it
// until the batch lasts PROBE_SECONDS or is the whole batch.
inline constexpr std::int32_t FIRST_PROBE = 64;
inline constexpr double PROBE_SECONDS = 0.002;

// How an entry stands in a ratio case.
struct Standing {
    enum Kind { Running, OverCapacity, OverBudget };
    Kind kind = Running;
    std::int32_t capacity = 0;  // OverCapacity: the most elements it holds
    double projected = 0;       // but OverCapacity: its batch's timed part, in seconds, as projected (0: not probed)
};

// How many times longer the batch b is than one of m operations of the same
// kind (the first m insertions, or m deletions from m elements): by what the
// layout moves (moves.hpp) where it moves anything, which then costs most,
// and at least by the number of operations.
inline double projectionScale(Cost cost, const Batch& b, std::int32_t m, std::size_t recordBytes) {
    const double operations = static_cast<double>(b.n) / m;
    const double movedSmall = batchCost(cost, Batch{b.operation, b.order, m}, recordBytes);
    if (movedSmall <= 0) return operations;
    return std::max(operations, batchCost(cost, b, recordBytes) / movedSmall);
}

// The timed seconds of batch b, measured where it is short and projected
// where it is not: seconds(m) times a batch of m operations of b's kind.
template <class Seconds>
double projectedSeconds(Seconds&& seconds, Cost cost, const Batch& b, std::size_t recordBytes) {
    for (std::int32_t m = std::min(FIRST_PROBE, b.n);; m = std::min(2 * m, b.n)) {
        const double t = seconds(m);
        if (m == b.n) return t;
        if (t >= PROBE_SECONDS) return t * projectionScale(cost, b, m, recordBytes);
    }
}

// Every entry's standing at count n, from its capacity and its batch's
// projected seconds, which it keeps: the first `peers` entries are the
// containers, whose quickest sets the lead; the first `entries` take part in
// the batch's order.
template <std::size_t SIZE>
std::array<Standing, SIZE> standings(std::int32_t n, const std::array<std::int32_t, SIZE>& capacities,
                                     const std::array<double, SIZE>& projected, std::size_t peers,
                                     std::size_t entries) {
    std::array<Standing, SIZE> standing{};
    double quickest = 0;
    bool any = false;
    for (std::size_t k = 0; k < std::min(peers, entries); ++k)
        if (n <= capacities[k] && (!any || projected[k] < quickest)) {
            quickest = projected[k];
            any = true;
        }
    const double limit = std::max(BATCH_BUDGET_SECONDS, BUDGET_LEAD * quickest);
    for (std::size_t k = 0; k < entries; ++k) {
        if (n > capacities[k])
            standing[k] = {Standing::OverCapacity, capacities[k], 0};
        else
            standing[k] = {projected[k] > limit ? Standing::OverBudget : Standing::Running, 0, projected[k]};
    }
    return standing;
}

}  // namespace palbench::micro
