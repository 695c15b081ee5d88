#pragma once
// What one batch moves, worked out from the positions it draws (batch.hpp):
// the cost rules of each layout and the counters that report them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/operation.hpp"
#include "micro/batch.hpp"
#include "micro/counters.hpp"

namespace palbench::micro {

// The elements past `index` that a contiguous layout moves by one place.
constexpr std::int32_t behind(const Batch& b, std::int32_t k, std::int32_t index) {
    const std::int32_t size = sizeBefore(b, k);
    return b.operation == Operation::Insert ? size - index : size - 1 - index;
}

// How a container pays for a position, and the counter that reports it.
enum class Cost {
    LinksBehind,       // one 4- or 8-byte reference per element behind (PAL, stable_vector, index_vector)
    LinksNearerEnd,    // the references between the index and the nearer end (index_devector)
    RecordsBehind,     // one record per element behind (vector, static_vector)
    RecordsNearerEnd,  // the records between the index and the nearer end (deque, devector)
    NodesWalked,       // one step per node walked from the front (list, pmr_list)
};

constexpr std::string_view counterName(Cost cost) {
    switch (cost) {
        case Cost::LinksBehind:
        case Cost::LinksNearerEnd: return REFS_MOVED;
        case Cost::NodesWalked: return NODES_STEPPED;
        case Cost::RecordsBehind:
        case Cost::RecordsNearerEnd: return BYTES_MOVED;
    }
    unnamedEnumValue();
}

// The elements a double-ended array moves for one operation. Both libstdc++'s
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
        const bool nearer = cost == Cost::RecordsNearerEnd || cost == Cost::LinksNearerEnd;
        total += nearer ? nearerEnd(b, k, index) : behind(b, k, index);
    }
    const bool links = cost == Cost::LinksBehind || cost == Cost::LinksNearerEnd;
    const double perUnit = links ? 1.0 : static_cast<double>(recordBytes);
    return static_cast<double>(total) * perUnit;
}

}  // namespace palbench::micro
