#pragma once
// The cases' names and the element counts of the sweep.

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
constexpr Order SWEEP_ORDERS[] = {Order::Start, Order::Random};

// Element counts of the sweep: 64 doubling up to the PAL's capacity for the
// payload, with SUPPORTED_NODES and the capacity itself.
inline std::vector<std::int32_t> sweepSizes(std::int32_t capacity) {
    std::vector<std::int32_t> sizes;
    for (std::int32_t n = 64; n < capacity; n *= 2) sizes.push_back(n);
    if (SUPPORTED_NODES < capacity) sizes.push_back(SUPPORTED_NODES);
    sizes.push_back(capacity);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

}  // namespace palbench::micro
