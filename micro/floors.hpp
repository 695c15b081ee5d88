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

#include "bench/operation.hpp"
#include "bench/payload.hpp"
#include "bench/positions.hpp"
#include "micro/harness.hpp"
#include "micro/moves.hpp"
#include "micro/payloads.hpp"
#include "pal/link_moves.hpp"
#include "pal/pal.hpp"

namespace palbench::micro {

// A floor does what the batch itself asks of any container, and in its
// layout only the moves that layout cannot avoid: the least a container of
// that layout can spend on the batch. Like the containers, it draws each
// position in its timed region as the phase loops draw it (none at the
// start), and an insertion stores its record once.
//
// floor_links, the PAL's layout. An insertion batch fills an empty PAL, whose
// operation k takes fresh node k: the floor copies the record into node k,
// moves the links behind the index up one field and writes k to the index's
// link. An erasure moves the links behind down one field and drops the
// erased node's link, which the PAL parks on its free stack. It sweeps as the
// PAL does, with the PAL's own link moves (pal/link_moves.hpp): operation k
// ascends when the size before it is odd and descends when it is even, so
// that each sweep begins on the lines the one before it left in L1.
//
// floor_links_oneway, the link floor as it stood before the PAL alternated:
// the links alone, no record stored, every sweep in the direction a plain
// shift takes (insertions top down, erasures bottom up), each beginning at
// the far end from where the last one ended. Beside floor_links it shows
// what the alternation gained.
//
// floor_memmove, the vector's layout: the records behind the index shifted by
// one memmove, and an inserted record copied into the place it opened.
//
// A floor makes no move of zero length. The floors cover the start and
// random positions only (see hasFloors): at the end no layout moves
// anything, so a floor there would time its own loop and a record copy,
// which bounds no layout's cost: every container's own loop and copy can
// beat it, and did.

// Stores a record into place, once.
template <class P>
void storeRecord(std::byte* at, const std::byte* record) {
    std::memcpy(at, record, sizeof(P));
}

// Calls step(k, index, fixed) for every operation k of the batch, with the
// index drawn as the phase loops draw it. fixed is the batch with its
// operation a constant of the loop, as it is in a container's phase loop:
// the loop tests no operation at run time, and since fixed is a local the
// storage's stores cannot alias it, so none of its fields is reloaded after
// them.
template <Operation OP, class Step>
void forEachIndexAs(const Batch& batch, Step step) {
    const Batch fixed{OP, batch.order, batch.n};
    CRand draw;
    for (std::int32_t k = 0; k < fixed.n; ++k) step(k, indexOf(fixed, k, draw), fixed);
}

template <class Step>
void forEachIndex(const Batch& b, Step step) {
    if (b.operation == Operation::Insert)
        forEachIndexAs<Operation::Insert>(b, step);
    else
        forEachIndexAs<Operation::Delete>(b, step);
}

// Calls move(at, last, k, fixed) for every operation k of the batch: at is
// the link slot at the operation's index, last the slot of the last link it
// shifts, fixed as forEachIndex gives it.
template <class P, class Move>
void forEachLinkShift(std::byte* arena, const Batch& b, Move move) {
    std::byte* const link0 = arena + PAL<P>::LINK_OFFSET;
    // The PAL reads its stride at run time; so does the floor, once a batch,
    // so that no constant reaches the link moves' shared loops, for which the
    // compiler could make a copy of their own.
    const volatile std::ptrdiff_t nodeSize = PAL<P>::NODE_SIZE;
    const std::ptrdiff_t stride = nodeSize;
    forEachIndex(b, [link0, stride, move](std::int32_t k, std::int32_t index, const Batch& fixed) {
        std::byte* const at = link0 + index * stride;
        move(at, at + behind(fixed, k, index) * stride, k, fixed, stride);
    });
}

template <class P>
void shiftLinks(std::byte* arena, const std::byte* sample, const Batch& batch) {
    forEachLinkShift<P>(
        arena, batch,
        [&sample, arena](std::byte* at, std::byte* last, std::int32_t k, const Batch& b, std::ptrdiff_t stride) {
            const bool ascending = sizeBefore(b, k) % 2 != 0;
            if (b.operation == Operation::Insert) {
                const links::Link node = static_cast<links::Link>(k);
                storeRecord<P>(arena + static_cast<std::size_t>(k) * static_cast<std::size_t>(stride), sample);
                if (ascending)
                    links::upBottomUp(at, last, stride);
                else
                    links::upTopDown(at, last, stride);
                std::memcpy(at, &node, sizeof node);
            } else {
                if (at == last) return;  // no link to move, and none to read
                if (ascending)
                    links::downBottomUp(at, last, stride);
                else
                    links::downTopDown(at, last, stride);
            }
        });
}

template <class P>
void shiftLinksOneWay(std::byte* arena, const std::byte*, const Batch& batch) {
    forEachLinkShift<P>(arena, batch,
                        [](std::byte* at, std::byte* last, std::int32_t, const Batch& b, std::ptrdiff_t stride) {
                            if (b.operation == Operation::Insert)
                                links::upTopDown(at, last, stride);
                            else
                                links::downBottomUp(at, last, stride);
                        });
}

template <class P>
void shiftRecords(std::byte* records, const std::byte* sample, const Batch& batch) {
    constexpr std::size_t SIZE = sizeof(P);
    forEachIndex(batch, [&sample, records](std::int32_t k, std::int32_t index, const Batch& b) {
        const std::size_t bytes = static_cast<std::size_t>(behind(b, k, index)) * SIZE;
        std::byte* const at = records + static_cast<std::size_t>(index) * SIZE;
        if (b.operation == Operation::Insert) {
            if (bytes != 0) std::memmove(at + SIZE, at, bytes);
            storeRecord<P>(at, sample);
        } else if (bytes != 0) {
            std::memmove(at, at + SIZE, bytes);
        }
    });
}

// A shift stores the sizeof(P) bytes at sample as each inserted record.
using Shift = void (*)(std::byte* storage, const std::byte* sample, const Batch& b);

struct Floor {
    std::string_view name;
    Shift shift;
    Cost cost;           // what a batch of it moves, as the counters count it
    std::size_t stride;  // the storage one element takes: a node, or a record
    // The containers it bounds, comma-separated: each does the floor's work
    // and more, in the same storage block. A container in memory of its own
    // is not bounded by a floor timed elsewhere: where the heap puts its
    // buffer moves its time by more than its own work does.
    std::string_view bounds;
    // The container whose layout it is the least work of, bounded or not.
    std::string_view layout;
};

// Every floor, in the order the reports list them.
template <class P>
constexpr std::array<Floor, 3> FLOORS{{
    {"floor_links", shiftLinks<P>, Cost::LinksBehind, PAL<P>::NODE_SIZE, "pal", "pal"},
    // The PAL's sweeps used to run one way: it now beats this, which bounds
    // no container and stays to show what the alternation gained.
    {"floor_links_oneway", shiftLinksOneWay<P>, Cost::LinksBehind, PAL<P>::NODE_SIZE, "", "pal"},
    {"floor_memmove", shiftRecords<P>, Cost::RecordsBehind, sizeof(P),
     PALBENCH_MICRO_STATIC_VECTOR ? "static_vector" : "", "vector"},
}};

// Writes every cache line of [at, at + bytes) with the bytes it holds: the
// lines a fill of those elements writes, left as the fill leaves them in the
// caches, their contents kept.
inline void touchLines(std::byte* at, std::size_t bytes) {
    volatile std::byte* const lines = at;
    for (std::size_t i = 0; i < bytes; i += CACHE_LINE_BYTES) lines[i] = lines[i];
    if (bytes > 0) lines[bytes - 1] = lines[bytes - 1];
}

// Whether the floors run for batches in this order: not at the end (see the
// top of this file).
constexpr bool hasFloors(Order order) {
    switch (order) {
        case Order::Start:
        case Order::Random: return true;
        case Order::End: return false;
    }
    unnamedEnumValue();
}

// The most elements a floor's batch takes: its elements, a node or a record
// each, lie in the storage block from its start.
constexpr std::int32_t floorCapacity(const Floor& floor) {
    return static_cast<std::int32_t>(STORAGE_BYTES / floor.stride);
}

// The time of one batch of a floor's shift, seeded as every batch is. A
// deletion batch finds its elements as a container's finds them, just
// written by an untimed fill: the floor writes the lines of its n elements
// before the clock starts (their contents do not change what it times). The
// batch must fit the storage (floorCapacity).
inline std::chrono::nanoseconds floorBatch(std::byte* storage, const std::byte* sample, const Floor& floor,
                                           const Batch& b, Collect collect) {
    assert(b.n <= floorCapacity(floor));
    if (b.operation == Operation::Delete) touchLines(storage, static_cast<std::size_t>(b.n) * floor.stride);
    assert(hasFloors(b.order));
    CRand::seed(BATCH_SEED);
    return timeBatch(*storage, collect, [&] { floor.shift(storage, sample, b); });
}

template <class P>
void floorCase(benchmark::State& state, const Batch& b, std::byte* storage, const std::byte* sample,
               const Floor& floor) {
    // A batch writes its n nodes' links and records, or n records, from the
    // block's start: both lie within the block while the PAL holds n.
    static_assert(FITS_SUPPORTED_NODES<P> && sizeof(PAL<P>) <= STORAGE_BYTES,
                  "a floor's batch of SUPPORTED_NODES would write past the storage block");
    assert(b.n <= PAL<P>::CAPACITY);
    const std::chrono::nanoseconds timed =
        iterate(state, [&](Collect collect) { return floorBatch(storage, sample, floor, b, collect); });
    reportCounters(state, b, timed, floor.cost, sizeof(P));
}

}  // namespace palbench::micro
