#pragma once
// Read-only access to a PAL's internals for tests, fuzzing and the micro
// harness, which reads the elements back through it. The console program
// never includes this header: the container itself offers no read access.

#include <cstdint>
#include <span>
#include <string>

#include "pal/pal.hpp"

namespace palbench {

template <class T>
struct PalView {
    using Link = typename PAL<T>::Link;
    const PAL<T>& pal;

    std::int32_t count() const { return pal.count; }
    std::int32_t used() const { return pal.used; }
    std::int32_t capacity() const { return pal.capacity; }
    std::int32_t nodeSize() const { return pal.nodeSize; }

    // link[i]; only positions below used() have been written.
    Link link(std::int32_t i) const { return pal.linkAt(i); }

    // The payload bytes of a slot; only slots below used() have been written.
    std::span<const std::byte> payload(Link slot) const { return {pal.arena + pal.slotStart(slot), sizeof(T)}; }

    // The whole arena, written or not: for tests that lay out the storage
    // themselves before constructing the PAL in it.
    std::span<const std::byte> arena() const { return pal.arena; }

    // Empty when the layout and link invariants hold, else what is broken:
    // the check a debug build makes after every mutation.
    std::string invariantError() const {
        char why[80];
        return pal.invariantsHold(why) ? std::string() : std::string(why);
    }
};

template <class T>
PalView(const PAL<T>&) -> PalView<T>;

}  // namespace palbench
