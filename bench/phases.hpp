#pragma once
// The timed loops of the workloads and their untimed fills, one per kind of
// container, over any container of that kind.

#include <cstdint>
#include <iterator>
#include <utility>

#include "bench/payload.hpp"
#include "bench/positions.hpp"
#include "pal/pal.hpp"

namespace palbench {

// Whether every batch of a workload fits the PAL of P: a larger record makes
// nodes too large for SUPPORTED_NODES of them in the arena.
template <class P>
inline constexpr bool FITS_SUPPORTED_NODES = PAL<P>::CAPACITY >= SUPPORTED_NODES;

// An optimisation barrier. The object's address goes into code the compiler
// cannot see, which may read or write any memory: every store to the object
// must be complete here and none may be moved across. The PAL's stores are
// never read back, so without this an optimiser could delete them, or sink
// a fill into the timed region that follows it.
template <class T>
inline void escape(T& object) {
    asm volatile("" : : "r"(&object) : "memory");
}

// Runs body between two readings of now() and returns {start, end}: exactly
// what body does lies between them. The barriers keep the object's earlier
// stores (set-up, fills) before the start reading and body's stores before
// the end reading. Every timed phase of every harness goes through here.
template <class Object, class Now, class Body>
auto timeRegion(Object& object, Now now, Body&& body) {
    escape(object);
    const auto start = now();
    body();
    escape(object);
    const auto end = now();
    return std::pair{start, end};
}

// One overload set per kind of container, the same three names for each:
// fill (untimed: n copies of the sample), insertPhase (n insertions into an
// empty container) and deletePhase (n deletions from one of n elements). A
// container is a list when its iterators are not random-access (walking to a
// position costs a step per node); every other container is a random-access
// sequence, reached by index. Any container of a kind needs no code here.

template <class C>
concept LinkedList = !std::random_access_iterator<typename C::iterator>;

// --- The PAL --------------------------------------------------------------------

template <class P>
void fill(PAL<P>& pal, const P& sample, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) pal.insert(sample, i);  // appends: fresh slots 0..n-1
}

template <class P, class Draw>
void insertPhase(PAL<P>& pal, const P& sample, Order order, std::int32_t n, Draw& draw) {
    for (std::int32_t i = 0; i < n; ++i) pal.insert(sample, insertPosition(order, i, draw));
}

template <class P, class Draw>
void deletePhase(PAL<P>& pal, Order order, std::int32_t n, Draw& draw) {
    for (std::int32_t c = n; c > 0; --c) pal.erase(deletePosition(order, c, draw));
}

// --- Random-access sequences (std::vector and the like): whole records move ------

template <class Seq, class P>
void fill(Seq& seq, const P& sample, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) seq.push_back(sample);
}

template <class Seq, class P, class Draw>
void insertPhase(Seq& seq, const P& sample, Order order, std::int32_t n, Draw& draw) {
    for (std::int32_t i = 0; i < n; ++i) seq.insert(seq.begin() + insertPosition(order, i, draw), sample);
}

template <class Seq, class Draw>
void deletePhase(Seq& seq, Order order, std::int32_t n, Draw& draw) {
    for (std::int32_t c = n; c > 0; --c) seq.erase(seq.begin() + deletePosition(order, c, draw));
}

// --- Lists: the ends are reached at once, any other place by a walk ---------------
// (A list fills like a sequence, by push_back.)

template <LinkedList List, class P, class Draw>
void insertPhase(List& list, const P& sample, Order order, std::int32_t n, Draw& draw) {
    for (std::int32_t i = 0; i < n; ++i) {
        const ListPlace place = listInsertPlace(order, i, draw);
        switch (place.kind) {
            case ListPlace::Front: list.push_front(sample); break;
            case ListPlace::Back: list.push_back(sample); break;
            case ListPlace::Walk: list.insert(std::next(list.begin(), place.steps), sample); break;
        }
    }
}

template <LinkedList List, class Draw>
void deletePhase(List& list, Order order, std::int32_t n, Draw& draw) {
    for (std::int32_t c = n; c > 0; --c) {
        const ListPlace place = listErasePlace(order, c, draw);
        switch (place.kind) {
            case ListPlace::Front: list.pop_front(); break;
            case ListPlace::Back: list.pop_back(); break;
            case ListPlace::Walk: list.erase(std::next(list.begin(), place.steps)); break;
        }
    }
}

// The phase of the operation, for any container: n insertions into it empty,
// or n deletions from it filled.
template <Operation OP, class C, class P, class Draw>
void runPhase(C& container, const P& sample, Order order, std::int32_t n, Draw& draw) {
    if constexpr (OP == Operation::Insert)
        insertPhase(container, sample, order, n, draw);
    else
        deletePhase(container, order, n, draw);
}

}  // namespace palbench
