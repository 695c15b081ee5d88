#pragma once
// The floors: bare loops that do only what a layout must do for a batch.

#include <benchmark/benchmark.h>

#include <array>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "micro/harness.hpp"
#include "micro/moves.hpp"
#include "pal/link_moves.hpp"
#include "pal/pal.hpp"

namespace palbench::micro {

// The least the batch's moves can cost in each layout, on the same positions:
// the PAL's links shifted one slot at its node stride, and the vector's
// records shifted by memmove. Neither writes the new element.
//
// shiftLinks sweeps as the PAL does, with the PAL's own link moves
// (pal/link_moves.hpp): operation k ascends when the size before it is odd
// and descends when it is even, so that each sweep begins on the lines the
// one before it left in L1. shiftLinksOneWay keeps every
// sweep in the direction a plain shift takes (insertions top down, erasures
// bottom up), each beginning at the far end from where the last one ended.
// Both move the same links, behind(b, k, index) for operation k.

// Calls move(at, last, k) for every operation k of the batch: at is the link
// slot at the operation's index, last the slot of the last link it shifts.
template <class P, class Move>
void forEachLinkShift(std::byte* arena, const Batch& b, const std::vector<std::int32_t>& indices, Move move) {
    std::byte* const link0 = arena + PAL<P>::LINK_OFFSET;
    for (std::int32_t k = 0; k < b.n; ++k) {
        const std::int32_t index = indices[static_cast<std::size_t>(k)];
        std::byte* const at = link0 + index * PAL<P>::NODE_SIZE;
        move(at, at + behind(b, k, index) * PAL<P>::NODE_SIZE, k);
    }
}

template <class P>
void shiftLinks(std::byte* arena, const Batch& b, const std::vector<std::int32_t>& indices) {
    forEachLinkShift<P>(arena, b, indices, [&b](std::byte* at, std::byte* last, std::int32_t k) {
        const bool ascending = sizeBefore(b, k) % 2 != 0;
        if (at == last) return;  // no link to move, and none to read
        if (b.operation == Operation::Insert) {
            if (ascending)
                links::upBottomUp(at, last, PAL<P>::NODE_SIZE);
            else
                links::upTopDown(at, last, PAL<P>::NODE_SIZE);
        } else {
            // The link displaced last, from link[index], is the PAL's erased
            // node; the floor drops it.
            if (ascending)
                links::downBottomUp(at, last, PAL<P>::NODE_SIZE);
            else
                links::downTopDown(at, last, PAL<P>::NODE_SIZE);
        }
    });
}

template <class P>
void shiftLinksOneWay(std::byte* arena, const Batch& b, const std::vector<std::int32_t>& indices) {
    forEachLinkShift<P>(arena, b, indices, [&b](std::byte* at, std::byte* last, std::int32_t) {
        if (b.operation == Operation::Insert)
            links::upTopDown(at, last, PAL<P>::NODE_SIZE);
        else
            links::downBottomUp(at, last, PAL<P>::NODE_SIZE);
    });
}

template <class P>
void shiftRecords(std::byte* records, const Batch& b, const std::vector<std::int32_t>& indices) {
    constexpr std::size_t SIZE = sizeof(P);
    for (std::int32_t k = 0; k < b.n; ++k) {
        const std::size_t index = static_cast<std::size_t>(indices[static_cast<std::size_t>(k)]);
        const std::size_t bytes = static_cast<std::size_t>(behind(b, k, static_cast<std::int32_t>(index))) * SIZE;
        std::byte* const at = records + index * SIZE;
        if (b.operation == Operation::Insert)
            std::memmove(at + SIZE, at, bytes);
        else
            std::memmove(at, at + SIZE, bytes);
    }
}

using Shift = void (*)(std::byte* storage, const Batch& b, const std::vector<std::int32_t>& indices);

struct Floor {
    std::string_view name;
    Shift shift;
    Cost cost;  // what a batch of it moves, as the counters count it
};

// Every floor, in the order the reports list them. The one-way link floor
// stays beside the alternating one so that what the alternation saves shows.
template <class P>
constexpr std::array<Floor, 3> FLOORS{{
    {"floor_links", shiftLinks<P>, Cost::LinksBehind},
    {"floor_links_oneway", shiftLinksOneWay<P>, Cost::LinksBehind},
    {"floor_memmove", shiftRecords<P>, Cost::RecordsBehind},
}};

// The time of one batch of a floor's shift, over indices drawn for b. The
// batch must fit the PAL: then its links and its records both lie within the
// storage.
inline std::chrono::nanoseconds floorBatch(std::byte* storage, Shift shift, const Batch& b,
                                           const std::vector<std::int32_t>& indices) {
    return timeBatch(*storage, [&] { shift(storage, b, indices); });
}

template <class P>
void floorCase(benchmark::State& state, const Batch& b, std::byte* storage, Shift shift, Cost cost) {
    assert(b.n <= PAL<P>::CAPACITY);
    const std::vector<std::int32_t> indices = drawIndices(b);
    const std::chrono::nanoseconds timed = iterate(state, [&] { return floorBatch(storage, shift, b, indices); });
    reportCounters(state, b, timed, cost, sizeof(P));
}

}  // namespace palbench::micro
