#pragma once
// Where each operation of a phase happens. Every harness that runs the phase
// loops gets its positions from here.

#include <cstdint>
#include <cstdlib>

#include "bench/operation.hpp"

namespace palbench {

// The C library's generator, the workloads' only random source. Positions are
// fixed by the seed; which numbers follow a seed is the library's affair.
struct CRand {
    static void seed(unsigned s) { std::srand(s); }
    int operator()() const { return std::rand(); }
};

// Every function below switches over the orders the enum names, so that an
// order added to it and not here fails to compile (-Wswitch), and treats
// Random, and any value the enum does not name (the settings are 32-bit
// integers), alike after the switch: the workloads' rule.

// Insertion into the PAL or a vector holding i elements: the index the new
// element takes. Random never appends once the container is not empty; the
// first insertion draws nothing.
template <class Draw>
std::int32_t insertPosition(Order order, std::int32_t i, Draw& draw) {
    switch (order) {
        case Order::Start: return 0;
        case Order::End: return i;
        case Order::Random: break;
    }
    return i == 0 ? 0 : draw() % i;
}

// Deletion from the PAL or a vector holding c >= 1 elements: the index removed.
template <class Draw>
std::int32_t deletePosition(Order order, std::int32_t c, Draw& draw) {
    switch (order) {
        case Order::Start: return 0;
        case Order::End: return c - 1;
        case Order::Random: break;
    }
    return draw() % c;
}

// A place in a linked list: its front, its back, or `steps` nodes on from the
// first node, which costs a walk of that many nodes. Only a walk reads steps;
// the two ends carry 0.
struct ListPlace {
    enum Kind { Front, Back, Walk } kind;
    std::int32_t steps;
};

// Insertion into a list holding i elements. Random draws for every insertion,
// the first included, modulo i + 1: steps == i walks to the end and appends.
template <class Draw>
ListPlace listInsertPlace(Order order, std::int32_t i, Draw& draw) {
    switch (order) {
        case Order::Start: return {ListPlace::Front, 0};
        case Order::End: return {ListPlace::Back, 0};
        case Order::Random: break;
    }
    return {ListPlace::Walk, draw() % (i + 1)};
}

// Deletion from a list holding c >= 1 elements: the same position as for the
// PAL and the vector, the first or last node at once, any other by a walk.
template <class Draw>
ListPlace listErasePlace(Order order, std::int32_t c, Draw& draw) {
    switch (order) {
        case Order::Start: return {ListPlace::Front, 0};
        case Order::End: return {ListPlace::Back, 0};
        case Order::Random: break;
    }
    return {ListPlace::Walk, deletePosition(order, c, draw)};
}

}  // namespace palbench
