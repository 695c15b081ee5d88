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

// Insertion into the PAL or a vector holding i elements: the index the new
// element takes. Random never appends once the container is not empty; the
// first insertion draws nothing. Every order but Start and End is Random.
template <class Draw>
std::int32_t insertPosition(Order order, std::int32_t i, Draw& draw) {
    if (order == Order::Start) return 0;
    if (order == Order::End) return i;
    return i == 0 ? 0 : draw() % i;
}

// Deletion from the PAL or a vector holding c >= 1 elements: the index removed.
template <class Draw>
std::int32_t deletePosition(Order order, std::int32_t c, Draw& draw) {
    if (order == Order::Start) return 0;
    if (order == Order::End) return c - 1;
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
    if (order == Order::Start) return {ListPlace::Front, 0};
    if (order == Order::End) return {ListPlace::Back, 0};
    return {ListPlace::Walk, draw() % (i + 1)};
}

// Deletion from a list holding c >= 1 elements: the same position as for the
// PAL and the vector, the first or last node at once, any other by a walk.
template <class Draw>
ListPlace listErasePlace(Order order, std::int32_t c, Draw& draw) {
    if (order == Order::Start) return {ListPlace::Front, 0};
    if (order == Order::End) return {ListPlace::Back, 0};
    return {ListPlace::Walk, deletePosition(order, c, draw)};
}

}  // namespace palbench
