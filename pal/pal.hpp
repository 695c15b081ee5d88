#pragma once
// PAL: a fixed-capacity sequence whose records live in nodes inside an arena
// held in the object itself. Records never move once stored; inserting and
// erasing move only 4-byte links. Nothing is ever allocated.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace palbench {

inline constexpr std::int32_t ARENA_BYTES = 2'000'000;

template <class T>
struct PalView;

// Layout. The arena is an array of `capacity` slots of `nodeSize` bytes each;
// slot k starts at byte k * nodeSize and holds one Node:
//
//   payload  sizeof(T) bytes   a copy of an inserted record; written by insert,
//                              never read back
//   gap      0..3 bytes        up to the next multiple of 4; never written
//   link     4 bytes           a slot number (not an address, so that the link
//                              stays 4 bytes wide on 64-bit targets)
//
// The links are the sequence: link[i], the link field of slot i, names the
// slot whose payload is the element at position i. Slot i itself in general
// holds some other element. Invariants:
//   0 <= count <= used <= capacity;
//   link[0..used) is a permutation of the slot numbers 0..used);
//   link[0..count) name the elements in sequence order;
//   link[count..used) name the free (erased) nodes as a stack whose top,
//   the node erased last, is link[count];
//   slots from `used` on, every gap and every free payload hold whatever the
//   memory held: nothing reads a byte the container has not written.
// Bytes past capacity * nodeSize never hold a slot.
template <class T>
class PAL {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied as plain bytes");

public:
    using Link = std::uint32_t;
    struct Node {
        T payload;
        Link link;
    };
    static_assert(std::is_standard_layout_v<Node>);
    static_assert(alignof(T) <= alignof(Link), "the link must follow the payload within 3 bytes");
    static_assert(offsetof(Node, link) == (sizeof(T) + 3) / 4 * 4);
    static_assert(sizeof(Node) == offsetof(Node, link) + sizeof(Link));

    static constexpr std::size_t LINK_OFFSET = offsetof(Node, link);
    static constexpr std::int32_t NODE_SIZE = sizeof(Node);
    static constexpr std::int32_t CAPACITY = ARENA_BYTES / NODE_SIZE;

    // Leaves the arena untouched: construction costs the same for every T.
    PAL() noexcept : nodeSize(NODE_SIZE), capacity(CAPACITY), count(0), used(0) {}
    PAL(const PAL&) = delete;
    PAL& operator=(const PAL&) = delete;

    // Puts a copy of value at position pos (0 <= pos <= count; pos == count
    // appends), the elements from pos on moving up by one. Returns false, with
    // nothing changed, when every slot holds an element.
    bool insert(T value, std::int32_t pos) {
        assert(pos >= 0 && pos <= count && "insert position out of range");
        Link chosen;
        if (count < used) {
            chosen = linkAt(count);  // reuse the node erased last
        } else if (used >= capacity) {
            return false;
        } else {
            chosen = static_cast<Link>(used++);
        }
        std::memcpy(payloadAt(chosen), &value, sizeof(T));  // the gap stays unwritten
        // Top down, so each link is read before it is overwritten; the first
        // move overwrites link[count], whose free node was taken above.
        const std::ptrdiff_t stride = nodeSize;
        std::byte* const stop = linkBytes(pos);
        for (std::byte* to = linkBytes(count); to != stop; to -= stride) std::memcpy(to, to - stride, sizeof(Link));
        setLink(pos, chosen);
        ++count;
        return true;
    }

    // Removes the element at pos (0 <= pos < count), the later elements moving
    // down by one. Its node is parked just past the new end, on top of the
    // free stack.
    void erase(std::int32_t pos) {
        assert(pos >= 0 && pos < count && "erase position out of range");
        const Link erased = linkAt(pos);
        const std::ptrdiff_t stride = nodeSize;
        std::byte* const last = linkBytes(count - 1);
        for (std::byte* to = linkBytes(pos); to != last; to += stride) std::memcpy(to, to + stride, sizeof(Link));
        setLink(count - 1, erased);
        --count;
    }

private:
    friend struct PalView<T>;

    // Links are read and written with memcpy: the arena is raw bytes and no
    // Node object is ever created in it, so no pointer of another type may
    // read it. A 4-byte memcpy compiles to one load or store.
    //
    // The shifting loops step a pointer by a stride read once per call: the
    // compiler cannot tell that the arena's byte stores leave nodeSize alone,
    // and would otherwise reload and multiply it for every link moved.
    // Slot k begins slotStart(k) bytes into the arena; every address below
    // is taken from here.
    std::size_t slotStart(std::size_t k) const { return k * static_cast<std::size_t>(nodeSize); }
    std::byte* payloadAt(Link slot) { return arena + slotStart(slot); }
    const std::byte* linkBytes(std::int32_t i) const {
        return arena + slotStart(static_cast<std::size_t>(i)) + LINK_OFFSET;
    }
    std::byte* linkBytes(std::int32_t i) { return const_cast<std::byte*>(std::as_const(*this).linkBytes(i)); }
    Link linkAt(std::int32_t i) const {
        Link l;
        std::memcpy(&l, linkBytes(i), sizeof l);
        return l;
    }
    void setLink(std::int32_t i, Link l) { std::memcpy(linkBytes(i), &l, sizeof l); }

    alignas(Node) std::byte arena[ARENA_BYTES];
    std::int32_t nodeSize;
    std::int32_t capacity;
    std::int32_t count;
    std::int32_t used;
};

}  // namespace palbench
