#pragma once
// PAL: a fixed-capacity sequence whose records live in nodes inside an arena
// held in the object itself. Records never move once stored; inserting and
// erasing move only 4-byte links. Nothing is ever allocated.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "pal/link_moves.hpp"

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
// Bytes past capacity * nodeSize never hold a slot. A debug build checks the
// first three after every insert and erase, and stops at the first broken.
template <class T>
class PAL {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied as plain bytes");

public:
    using Link = links::Link;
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
    //
    // Cost: count - pos links moved. The sweep reads link[pos..count) and
    // writes link[pos..count]: count - pos + 1 link fields, each on a cache
    // line of its own (every node is wider than a 64-byte line, and a
    // 4-aligned link never straddles one). The record writes sizeof(T) bytes,
    // ceil(sizeof(T) / 64) lines or one more, of the chosen node.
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
        const std::ptrdiff_t stride = nodeSize;
        std::byte* const low = linkBytes(pos);
        std::byte* const high = linkBytes(count);
        // link[count] is overwritten: its free node was taken above.
        if (ascends(count))
            links::upBottomUp(low, high, stride);
        else
            links::upTopDown(low, high, stride);
        std::memcpy(low, &chosen, sizeof chosen);  // link[pos]
        ++count;
        assertInvariants("insert");
        return true;
    }

    // Removes the element at pos (0 <= pos < count), the later elements moving
    // down by one. Its node is parked just past the new end, on top of the
    // free stack.
    //
    // Cost: count - pos - 1 links moved. The sweep reads and writes
    // link[pos..count): count - pos link fields on as many cache lines. No
    // payload is touched.
    void erase(std::int32_t pos) {
        assert(pos >= 0 && pos < count && "erase position out of range");
        const std::ptrdiff_t stride = nodeSize;
        std::byte* const low = linkBytes(pos);
        std::byte* const high = linkBytes(count - 1);
        // The link displaced from link[pos] is the erased node's.
        Link erased;
        if (ascends(count)) {
            std::memcpy(&erased, low, sizeof erased);
            links::downBottomUp(low, high, stride);
        } else {
            erased = links::downTopDown(low, high, stride);
        }
        std::memcpy(high, &erased, sizeof erased);
        --count;
        assertInvariants("erase");
    }

private:
    friend struct PalView<T>;

    // Whether the invariants above hold, but those of the bytes no one reads;
    // why not, in one line, where they do not. O(used) and allocates nothing:
    // the seen slots are bits on the stack. Plain words and one pointer
    // stepped by the stride, since a debug build runs it after every
    // mutation unoptimised.
    bool invariantsHold(char (&why)[80]) const noexcept {
        if (nodeSize != NODE_SIZE) return fail(why, "nodeSize differs from sizeof(Node)");
        if (capacity != ARENA_BYTES / nodeSize) return fail(why, "capacity is not ARENA_BYTES / nodeSize");
        if (!(0 <= count && count <= used && used <= capacity)) return fail(why, "not 0 <= count <= used <= capacity");
        std::uint64_t seen[(CAPACITY + 63) / 64] = {};
        const std::byte* at = linkBytes(0);
        for (std::int32_t i = 0; i < used; ++i, at += nodeSize) {
            Link l;
            std::memcpy(&l, at, sizeof l);
            if (l >= static_cast<Link>(used)) {
                std::snprintf(why, sizeof why, "link %d names an untaken slot", static_cast<int>(i));
                return false;
            }
            const std::uint64_t bit = std::uint64_t{1} << (l % 64);
            if (seen[l / 64] & bit) {
                std::snprintf(why, sizeof why, "slot %u is named twice", static_cast<unsigned>(l));
                return false;
            }
            seen[l / 64] |= bit;
        }
        return true;
    }

    static bool fail(char (&why)[80], const char* what) noexcept {
        std::snprintf(why, sizeof why, "%s", what);
        return false;
    }

    // Stops a debug build, saying what broke, when a mutation has broken an
    // invariant; nothing in a release build.
    void assertInvariants([[maybe_unused]] const char* after) const noexcept {
#ifndef NDEBUG
        char why[80];
        if (!invariantsHold(why)) {
            std::fprintf(stderr, "PAL invariant broken after %s: %s\n", after, why);
            std::abort();
        }
#endif
    }

    // Links are read and written with memcpy: the arena is raw bytes and no
    // Node object is ever created in it, so no pointer of another type may
    // read it. A 4-byte memcpy compiles to one load or store.
    //
    // The shifting loops step a pointer by a stride read once per call: the
    // compiler cannot tell that the arena's byte stores leave nodeSize alone,
    // and would otherwise reload and multiply it for every link moved.
    //
    // Direction of the sweeps. A sweep costs about one line fetched from L2
    // for each link it touches that is not in L1, and L1 holds the lines of
    // the last few hundred links the previous sweep touched. So each sweep
    // begins at the end where the one before it ended: it ascends when count
    // (before the call) is odd and descends when it is even. Every insert and
    // erase changes count by one, so successive calls, inserts and erases
    // mixed, sweep in opposite directions: a descending sweep begins at the
    // top, where an ascending one ended, and an ascending one begins at the
    // low end, where a descending one ended (the same line when both are at
    // the same position). Only the order of the moves depends on it: after
    // each call the links, count and used are what they would be either way.
    static constexpr bool ascends(std::int32_t countBefore) { return countBefore % 2 != 0; }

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

    alignas(Node) std::byte arena[ARENA_BYTES];
    std::int32_t nodeSize;
    std::int32_t capacity;
    std::int32_t count;
    std::int32_t used;
};

}  // namespace palbench
