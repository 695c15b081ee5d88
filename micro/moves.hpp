#pragma once
// What one batch moves, worked out from the positions it draws. The positions
// are drawn again, after the same seeding, by the rules the phase loops use,
// so they are the very positions the timed batch acted on.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/positions.hpp"
#include "bench/settings.hpp"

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

// The elements past `index` that a contiguous layout moves by one place.
constexpr std::int32_t behind(const Batch& b, std::int32_t k, std::int32_t index) {
    const std::int32_t size = sizeBefore(b, k);
    return b.operation == Operation::Insert ? size - index : size - 1 - index;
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

// How a container pays for a position, and the counter that reports it.
enum class Cost {
    LinksBehind,       // one 4- or 8-byte reference per element behind (PAL, stable_vector, index_vector)
    RecordsBehind,     // one record per element behind (vector, static_vector)
    RecordsNearerEnd,  // the records between the index and the nearer end (deque, devector)
    NodesWalked,       // one step per node walked from the front (list, pmr_list)
};

constexpr std::string_view counterName(Cost cost) {
    switch (cost) {
        case Cost::LinksBehind: return "refs_moved";
        case Cost::NodesWalked: return "nodes_stepped";
        default: return "bytes_moved";
    }
}

// The records a double-ended array moves for one operation. Both libstdc++'s
// deque and Boost's devector move the front part when the index lies below
// size / 2 and the back part otherwise; an insertion at either end moves
// nothing. Reallocation and recentring are not counted.
constexpr std::int32_t nearerEnd(const Batch& b, std::int32_t k, std::int32_t index) {
    const std::int32_t size = sizeBefore(b, k);
    const std::int32_t back = behind(b, k, index);
    if (b.operation == Operation::Insert && (index == 0 || index == size)) return 0;
    return index < size / 2 ? index : back;
}

// The batch's total for cost, in the unit of its counter. The vector's
// reallocations, like the double-ended arrays', are not counted: a vector
// grown by doubling copies fewer than 2n records in all.
inline double batchCost(Cost cost, const Batch& b, std::size_t recordBytes) {
    std::int64_t total = 0;
    if (cost == Cost::NodesWalked) {
        for (const ListPlace& place : drawListPlaces(b))
            if (place.kind == ListPlace::Walk) total += place.steps;
        return static_cast<double>(total);
    }
    const std::vector<std::int32_t> indices = drawIndices(b);
    for (std::int32_t k = 0; k < b.n; ++k) {
        const std::int32_t index = indices[static_cast<std::size_t>(k)];
        total += cost == Cost::RecordsNearerEnd ? nearerEnd(b, k, index) : behind(b, k, index);
    }
    const double perUnit = cost == Cost::LinksBehind ? 1.0 : static_cast<double>(recordBytes);
    return static_cast<double>(total) * perUnit;
}

}  // namespace palbench::micro
