#pragma once
// The cases' names and the element counts of the ratio family's axis.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/operation.hpp"
#include "bench/payload.hpp"

namespace palbench::micro {

constexpr const char* operationName(Operation op) {
    switch (op) {
        case Operation::Insert: return "insert";
        case Operation::Delete: return "delete";
    }
    unnamedEnumValue();
}

constexpr const char* orderName(Order order) {
    switch (order) {
        case Order::Start: return "start";
        case Order::Random: return "rand";
        case Order::End: return "end";
    }
    unnamedEnumValue();
}

constexpr Operation OPERATIONS[] = {Operation::Insert, Operation::Delete};
constexpr Order ORDERS[] = {Order::Start, Order::Random, Order::End};

// The element counts of the ratio family's count axis for a record size
// whose PAL holds `capacity`: 64 doubling up to the capacity, with
// SUPPORTED_NODES and the capacity itself.
inline std::vector<std::int32_t> axisCounts(std::int32_t capacity) {
    std::vector<std::int32_t> counts;
    for (std::int32_t n = 64; n < capacity; n *= 2) counts.push_back(n);
    if (SUPPORTED_NODES < capacity) counts.push_back(SUPPORTED_NODES);
    counts.push_back(capacity);
    std::sort(counts.begin(), counts.end());
    return counts;
}

// The counts the ratio family is registered at: SUPPORTED_NODES, the
// workloads' count, unless another is given (--palbench_count=N), or every
// count of the axis (--palbench_count=axis).
struct CountChoice {
    std::int32_t n = SUPPORTED_NODES;
    bool axis = false;
};

inline std::vector<std::int32_t> ratioCounts(const CountChoice& choice, std::int32_t capacity) {
    return choice.axis ? axisCounts(capacity) : std::vector<std::int32_t>{choice.n};
}

}  // namespace palbench::micro
