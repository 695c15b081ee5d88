#pragma once
// index_vector: the PAL's idea with its links packed densely. A vector of
// 4-byte slot numbers, in sequence order, into a fixed array of records that
// never move: an insertion copies its record once into a free slot and
// shifts slot numbers, 16 to a 64-byte cache line, where the PAL shifts
// links one node stride apart. index_devector holds its slot numbers in a
// double-ended array instead (containers.hpp), which shifts the shorter side.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace palbench::micro {

// Invariants: order holds the slot of each element in sequence order;
// freeSlots is a stack of the slots erased and not yet reused, its top the
// slot erased last (the slot the PAL would reuse next); order and freeSlots
// together hold each of the slots 0..used) once; records of free slots and
// slots from `used` on hold whatever the memory held. Both sequences are
// reserved when the container is built, so that no operation allocates: a
// double-ended one room for CAPACITY slots at either end. Both take their
// memory from the allocator given to the constructor, when one is.
template <class P, std::int32_t SLOTS, class Slots, class FreeSlots = std::vector<std::uint32_t>>
class IndexSequence {
    static_assert(std::is_trivially_copyable_v<P>, "records are copied as plain bytes");

public:
    static constexpr std::int32_t CAPACITY = SLOTS;
    using Slot = std::uint32_t;
    using iterator = typename Slots::iterator;

    // Leaves the records untouched, as the PAL leaves its arena.
    IndexSequence() { reserve(); }
    template <class Allocator>
    explicit IndexSequence(const Allocator& allocator) : order(allocator), freeSlots(allocator) {
        reserve();
    }
    IndexSequence(const IndexSequence&) = delete;
    IndexSequence& operator=(const IndexSequence&) = delete;

    iterator begin() { return order.begin(); }
    iterator end() { return order.end(); }
    std::size_t size() const { return order.size(); }
    const P& operator[](std::size_t i) const { return records[order[i]]; }

    void push_back(const P& value) { order.push_back(store(value)); }
    iterator insert(iterator at, const P& value) {
        const Slot slot = store(value);
        return order.insert(at, slot);
    }
    iterator erase(iterator at) {
        freeSlots.push_back(*at);
        return order.erase(at);
    }

private:
    void reserve() {
        if constexpr (requires { order.reserve_front(CAPACITY); }) {
            order.reserve_front(CAPACITY);
            order.reserve_back(CAPACITY);
        } else {
            order.reserve(CAPACITY);
        }
        freeSlots.reserve(CAPACITY);
    }

    Slot store(const P& value) {
        Slot slot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            assert(used < static_cast<Slot>(CAPACITY) && "index_vector is full");
            slot = used++;
        }
        std::memcpy(&records[slot], &value, sizeof(P));
        return slot;
    }

    Slots order;
    FreeSlots freeSlots;
    Slot used = 0;
    P records[CAPACITY];
};

template <class P, std::int32_t CAPACITY>
using IndexVector = IndexSequence<P, CAPACITY, std::vector<std::uint32_t>>;

}  // namespace palbench::micro
