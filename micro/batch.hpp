#pragma once
// A batch, the unit every case times: n operations of one kind in one order,
// and the positions they take. The positions are drawn, after the same
// seeding, by the rules the phase loops use, so that anything worked out from
// them (what a batch moves, what a floor does) concerns the very positions a
// timed batch acts on.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/operation.hpp"
#include "bench/positions.hpp"

namespace palbench::micro {

// Every batch of every case is seeded with this before its first draw.
inline constexpr unsigned BATCH_SEED = 1;

// n insertions into an empty container, or n deletions from one of n elements.
struct Batch {
    Operation operation;
    Order order;
    std::int32_t n;
};

// The number of elements before operation k of the batch (0 <= k < n).
constexpr std::int32_t sizeBefore(const Batch& b, std::int32_t k) {
    return b.operation == Operation::Insert ? k : b.n - k;
}

// The index of operation k by the rule of the PAL and the vector, drawn as
// the phase loops draw it (k = 0, 1, ... in turn, after seeding).
template <class Draw>
std::int32_t indexOf(const Batch& b, std::int32_t k, Draw& draw) {
    const std::int32_t size = sizeBefore(b, k);
    return b.operation == Operation::Insert ? insertPosition(b.order, size, draw) : deletePosition(b.order, size, draw);
}

// The index of every operation of the batch.
inline std::vector<std::int32_t> drawIndices(const Batch& b) {
    CRand::seed(BATCH_SEED);
    CRand draw;
    std::vector<std::int32_t> indices(static_cast<std::size_t>(b.n));
    for (std::int32_t k = 0; k < b.n; ++k) indices[static_cast<std::size_t>(k)] = indexOf(b, k, draw);
    return indices;
}

// The place of each operation by the list's rule.
inline std::vector<ListPlace> drawListPlaces(const Batch& b) {
    CRand::seed(BATCH_SEED);
    CRand draw;
    std::vector<ListPlace> places;
    places.reserve(static_cast<std::size_t>(b.n));
    for (std::int32_t k = 0; k < b.n; ++k) {
        const std::int32_t size = sizeBefore(b, k);
        places.push_back(b.operation == Operation::Insert ? listInsertPlace(b.order, size, draw)
                                                          : listErasePlace(b.order, size, draw));
    }
    return places;
}

}  // namespace palbench::micro
