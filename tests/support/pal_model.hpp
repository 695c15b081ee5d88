#pragma once
// The PAL's reference behaviour, for the differential test and the fuzzer:
// the sequence as slot numbers, the free slots as a stack, and the tag of the
// record each taken slot holds.

#include <cstdint>
#include <string>
#include <vector>

#include "pal/pal_view.hpp"

namespace palbench {

template <class T>
struct PalModel {
    std::vector<std::uint32_t> sequence;   // slot of the element at each position
    std::vector<std::uint32_t> freeStack;  // erased slots, the last erased at the back
    std::vector<std::uint32_t> tagOfSlot;  // one entry per taken slot

    std::int32_t used() const { return static_cast<std::int32_t>(tagOfSlot.size()); }

    bool insert(std::uint32_t tag, std::int32_t pos) {
        std::uint32_t slot;
        if (!freeStack.empty()) {
            slot = freeStack.back();
            freeStack.pop_back();
            tagOfSlot[slot] = tag;
        } else if (used() < PAL<T>::CAPACITY) {
            slot = static_cast<std::uint32_t>(used());
            tagOfSlot.push_back(tag);
        } else {
            return false;
        }
        sequence.insert(sequence.begin() + pos, slot);
        return true;
    }

    void erase(std::int32_t pos) {
        freeStack.push_back(sequence[static_cast<std::size_t>(pos)]);
        sequence.erase(sequence.begin() + pos);
    }

    // Empty when the container agrees with the model in count, used, every
    // written link and its own invariants; else the first difference.
    std::string mismatch(const PalView<T>& v) const {
        if (std::string e = v.invariantError(); !e.empty()) return e;
        if (v.count() != static_cast<std::int32_t>(sequence.size()) || v.used() != used())
            return "count " + std::to_string(v.count()) + " used " + std::to_string(v.used()) + ", model " +
                   std::to_string(sequence.size()) + ' ' + std::to_string(used());
        for (std::int32_t i = 0; i < v.count(); ++i)
            if (v.link(i) != sequence[static_cast<std::size_t>(i)])
                return "link " + std::to_string(i) + " is " + std::to_string(v.link(i));
        for (std::size_t j = 0; j < freeStack.size(); ++j) {
            const auto pos = v.count() + static_cast<std::int32_t>(j);
            if (v.link(pos) != freeStack[freeStack.size() - 1 - j])
                return "free link " + std::to_string(pos) + " is " + std::to_string(v.link(pos));
        }
        return {};
    }
};

}  // namespace palbench
