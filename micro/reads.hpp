#pragma once
// Reading a container's elements back, and editing it at any position, for
// every kind of container of the harness: the traversal, access and mix
// cases (uses.hpp) go through here alone. A record is read by its key, its
// first 8 bytes. The PAL offers no read access: its elements are read
// through PalView (pal/pal_view.hpp), from outside the class, where the
// links name the nodes in sequence order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "bench/phases.hpp"
#include "micro/index_vector.hpp"
#include "micro/payloads.hpp"
#include "pal/pal.hpp"
#include "pal/pal_view.hpp"

namespace palbench::micro {

using Key = std::uint64_t;
static_assert(sizeof(Key) == KEY_BYTES);

inline Key keyAt(const std::byte* record) {
    Key key;
    std::memcpy(&key, record, sizeof key);
    return key;
}

template <class P>
Key keyOf(const P& record) {
    static_assert(sizeof(P) >= KEY_BYTES, "a record holds its key");
    return keyAt(reinterpret_cast<const std::byte*>(&record));
}

// --- In sequence order: f(key) for every element ------------------------------

// The link at position i names the node holding the element there.
template <class P, class F>
void forEachKey(const PAL<P>& pal, F&& f) {
    const PalView<P> view{pal};
    const std::int32_t count = view.count();
    for (std::int32_t i = 0; i < count; ++i) f(keyAt(view.payload(view.link(i)).data()));
}

// Its iterators walk the slot numbers; the records are reached through them.
template <class P, std::int32_t CAPACITY, class Slots, class FreeSlots, class F>
void forEachKey(const IndexSequence<P, CAPACITY, Slots, FreeSlots>& sequence, F&& f) {
    const std::size_t size = sequence.size();
    for (std::size_t i = 0; i < size; ++i) f(keyOf(sequence[i]));
}

template <class C, class F>
void forEachKey(const C& container, F&& f) {
    for (const auto& record : container) f(keyOf(record));
}

// --- At a position (0 <= i < size) ---------------------------------------------

template <class P>
Key keyAtPosition(const PAL<P>& pal, std::int32_t i) {
    const PalView<P> view{pal};
    return keyAt(view.payload(view.link(i)).data());
}

template <class C>
Key keyAtPosition(const C& container, std::int32_t i) {
    return keyOf(container[static_cast<std::size_t>(i)]);
}

// A list has no access by position: it walks i nodes from the front, as its
// phase loops walk.
template <LinkedList C>
Key keyAtPosition(const C& list, std::int32_t i) {
    return keyOf(*std::next(list.begin(), i));
}

// --- Edits at a position -------------------------------------------------------
// insertAt puts a copy of record at position pos (0 <= pos <= size), eraseAt
// removes the element at pos (0 <= pos < size); both as a user of each kind
// would write them.

template <class P>
void insertAt(PAL<P>& pal, const P& record, std::int32_t pos) {
    pal.insert(record, pos);
}

template <class P>
void eraseAt(PAL<P>& pal, std::int32_t pos) {
    pal.erase(pos);
}

template <class Seq, class P>
void insertAt(Seq& seq, const P& record, std::int32_t pos) {
    seq.insert(seq.begin() + pos, record);
}

template <class Seq>
void eraseAt(Seq& seq, std::int32_t pos) {
    seq.erase(seq.begin() + pos);
}

// A list reaches its ends at once and any other place by a walk from the front.
template <LinkedList List, class P>
void insertAt(List& list, const P& record, std::int32_t pos) {
    if (pos == 0)
        list.push_front(record);
    else if (static_cast<std::size_t>(pos) == list.size())
        list.push_back(record);
    else
        list.insert(std::next(list.begin(), pos), record);
}

template <LinkedList List>
void eraseAt(List& list, std::int32_t pos) {
    if (pos == 0)
        list.pop_front();
    else if (static_cast<std::size_t>(pos) + 1 == list.size())
        list.pop_back();
    else
        list.erase(std::next(list.begin(), pos));
}

}  // namespace palbench::micro
