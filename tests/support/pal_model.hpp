#pragma once
// The PAL's reference behaviour, for the differential test and the fuzzer:
// the sequence as slot numbers, the free slots as a stack, and the tag of the
// record each taken slot holds.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pal/pal_view.hpp"
#include "tests/support/pal_arena.hpp"

namespace palbench::support {

template <class T>
struct PalModel {
    std::vector<std::uint32_t> sequence;   // slot of the element at each position
    std::vector<std::uint32_t> freeStack;  // erased slots, the last erased at the back
    std::vector<std::uint32_t> tagOfSlot;  // one entry per taken slot

    std::int32_t count() const { return static_cast<std::int32_t>(sequence.size()); }
    std::int32_t used() const { return static_cast<std::int32_t>(tagOfSlot.size()); }

    // The slot the next insert fills: the free node erased last, else the
    // first untaken slot; none when every slot holds an element.
    std::optional<std::uint32_t> nextSlot() const {
        if (!freeStack.empty()) return freeStack.back();
        if (used() < PAL<T>::CAPACITY) return static_cast<std::uint32_t>(used());
        return std::nullopt;
    }

    bool insert(std::uint32_t tag, std::int32_t pos) {
        const std::optional<std::uint32_t> slot = nextSlot();
        if (!slot) return false;
        if (freeStack.empty()) {
            tagOfSlot.push_back(tag);
        } else {
            freeStack.pop_back();
            tagOfSlot[*slot] = tag;
        }
        sequence.insert(sequence.begin() + pos, *slot);
        return true;
    }

    void erase(std::int32_t pos) {
        freeStack.push_back(sequence[static_cast<std::size_t>(pos)]);
        sequence.erase(sequence.begin() + pos);
    }

    // What link[i] must hold, 0 <= i < used(): an element's slot below
    // count(), a free slot from there on, the top of the stack first, so that
    // link[used() - 1] names the bottom.
    std::uint32_t link(std::int32_t i) const {
        const auto n = static_cast<std::size_t>(i);
        return n < sequence.size() ? sequence[n] : freeStack[static_cast<std::size_t>(used() - 1 - i)];
    }

    // Empty when the container's fields agree with the model and so do its
    // links at positions [from, to), 0 <= from <= to <= used(); else the first
    // difference. Besides the fields, an insert or erase at pos writes only
    // the links from pos up to, not including, the larger of the counts
    // before and after it.
    std::string mismatch(const PalView<T>& v, std::int32_t from, std::int32_t to) const {
        if (v.nodeSize() != PAL<T>::NODE_SIZE || v.capacity() != PAL<T>::CAPACITY)
            return "nodeSize " + std::to_string(v.nodeSize()) + " capacity " + std::to_string(v.capacity());
        if (v.count() != count() || v.used() != used())
            return "count " + std::to_string(v.count()) + " used " + std::to_string(v.used()) + ", model " +
                   std::to_string(count()) + ' ' + std::to_string(used());
        // The fuzzer compares a long range around every insert: the model's
        // links are read as plain arrays.
        const auto arena = v.arena();
        const auto linkOf = [arena](std::int32_t i) { return readLink(linkAddressIn<T>(arena, i)); };
        const std::int32_t elementsTo = std::clamp(count(), from, to);
        const std::uint32_t* const element = sequence.data();
        for (std::int32_t i = from; i < elementsTo; ++i)
            if (linkOf(i) != element[i]) return linkDifference(v, i);
        const std::uint32_t* const freeSlot = freeStack.data();
        for (std::int32_t i = elementsTo; i < to; ++i)
            if (linkOf(i) != freeSlot[used() - 1 - i]) return linkDifference(v, i);
        return {};
    }

    std::string linkDifference(const PalView<T>& v, std::int32_t i) const {
        return (i < count() ? "link " : "free link ") + std::to_string(i) + " is " +
               std::to_string(readLink(linkAddressIn<T>(v.arena(), i))) + ", model " + std::to_string(link(i));
    }

    // Empty when the container agrees with the model in its fields, every
    // written link and its own invariants; else the first difference.
    std::string mismatch(const PalView<T>& v) const {
        if (std::string e = v.invariantError(); !e.empty()) return e;
        return mismatch(v, 0, used());
    }
};

}  // namespace palbench::support
