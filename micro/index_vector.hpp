#pragma once
// index_vector: the PAL's idea with its links packed densely. A vector of
// 4-byte slot numbers, in sequence order, into a fixed array of records that
// never move: an insertion copies its record once into a free slot and
// shifts slot numbers, 16 to a 64-byte cache line, where the PAL shifts
// links one node stride apart.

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
// slots from `used` on hold whatever the memory held. Both vectors are
// reserved to CAPACITY when the container is built, so no operation
// allocates.
template <class P, std::int32_t CAPACITY>
class IndexVector {
    static_assert(std::is_trivially_copyable_v<P>, "records are copied as plain bytes");

public:
    using Slot = std::uint32_t;
    using iterator = std::vector<Slot>::iterator;

    // Leaves the records untouched, as the PAL leaves its arena.
    IndexVector() {
        order.reserve(CAPACITY);
        freeSlots.reserve(CAPACITY);
    }
    IndexVector(const IndexVector&) = delete;
    IndexVector& operator=(const IndexVector&) = delete;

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

    std::vector<Slot> order;
    std::vector<Slot> freeSlots;
    Slot used = 0;
    P records[CAPACITY];
};

}  // namespace palbench::micro
