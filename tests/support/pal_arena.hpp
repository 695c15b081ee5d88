#pragma once
// A PAL's arena read by its layout alone: slot k at k * NODE_SIZE, its link
// LINK_OFFSET bytes in. The container's own address arithmetic is not used,
// so that a slip in it cannot hide itself from the checks that read through
// these functions.
//
// For tests and fuzzers that build the PAL on storage they filled with a
// known byte first: that byte must survive wherever the container writes
// nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "pal/pal_view.hpp"

namespace palbench::support {

template <class T>
std::span<const std::byte> slotIn(std::span<const std::byte> arena, std::uint32_t slot) {
    return arena.subspan(static_cast<std::size_t>(slot) * PAL<T>::NODE_SIZE, PAL<T>::NODE_SIZE);
}

template <class T>
std::span<const std::byte> payloadIn(std::span<const std::byte> arena, std::uint32_t slot) {
    return slotIn<T>(arena, slot).first(sizeof(T));
}

template <class T>
std::span<const std::byte> gapIn(std::span<const std::byte> arena, std::uint32_t slot) {
    return slotIn<T>(arena, slot).subspan(sizeof(T), PAL<T>::LINK_OFFSET - sizeof(T));
}

// Where link[i], the link field of slot i, begins; 0 <= i < CAPACITY. A bare
// pointer, for the loops that read many links.
template <class T>
const std::byte* linkAddressIn(std::span<const std::byte> arena, std::int32_t i) {
    return arena.data() + static_cast<std::size_t>(i) * PAL<T>::NODE_SIZE + PAL<T>::LINK_OFFSET;
}

inline std::uint32_t readLink(const std::byte* address) {
    std::uint32_t l;
    std::memcpy(&l, address, sizeof l);
    return l;
}

// Every byte equals the first, and the first is fill: one memcmp of the span
// against itself shifted by one, so that a 2 MB scan stays a block compare.
// A gap, 3 bytes at most, is compared byte by byte: cheaper than a call.
inline bool allAre(std::span<const std::byte> s, std::byte fill) {
    if (s.size() <= 3) return std::all_of(s.begin(), s.end(), [fill](std::byte b) { return b == fill; });
    return s.front() == fill && std::memcmp(s.data(), s.data() + 1, s.size() - 1) == 0;
}

// Empty when slot `slot`'s gap still holds fill; else what is wrong.
template <class T>
std::string gapMismatch(const PalView<T>& v, std::uint32_t slot, std::byte fill) {
    if (allAre(gapIn<T>(v.arena(), slot), fill)) return {};
    return "gap of slot " + std::to_string(slot) + " written";
}

// Empty when every byte of the untaken slot `slot` still holds fill.
template <class T>
std::string untakenMismatch(const PalView<T>& v, std::uint32_t slot, std::byte fill) {
    if (allAre(slotIn<T>(v.arena(), slot), fill)) return {};
    return "untaken slot " + std::to_string(slot) + " written";
}

// Empty when the gaps of the taken slots and every byte from slot used() on,
// the bytes past the last slot included, still hold fill: the bytes the
// container must never write. Else the first one written.
template <class T>
std::string unwrittenMismatch(const PalView<T>& v, std::byte fill) {
    if (v.used() < 0 || v.used() > PAL<T>::CAPACITY) return "used " + std::to_string(v.used()) + " out of range";
    for (std::int32_t k = 0; k < v.used(); ++k)
        if (std::string e = gapMismatch(v, static_cast<std::uint32_t>(k), fill); !e.empty()) return e;
    if (!allAre(v.arena().subspan(static_cast<std::size_t>(v.used()) * PAL<T>::NODE_SIZE), fill))
        return "bytes past the taken slots written";
    return {};
}

// A record whose bytes tell which insert wrote it, so that a record landing
// in the wrong slot, or not at all, shows. After the tag come filler bytes of
// 1 to 127, never a storage fill of 0x80 or more, so that record bytes copied
// past the payload show too.
template <class T>
T recordFor(std::uint32_t tag) {
    T r;
    std::memset(r.text, static_cast<int>(tag % 127 + 1), sizeof r.text);
    std::memcpy(r.text, &tag, std::min(sizeof tag, sizeof r.text));
    return r;
}

// True when slot `slot` holds the record, read by the layout alone.
template <class T>
bool holds(const PalView<T>& v, std::uint32_t slot, const T& record) {
    return std::memcmp(payloadIn<T>(v.arena(), slot).data(), record.text, sizeof record.text) == 0;
}

}  // namespace palbench::support
