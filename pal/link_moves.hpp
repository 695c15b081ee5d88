#pragma once
// The PAL's link moves, apart from the PAL so that the harness's link floor
// runs the very same loops. A link is a 4-byte field; the links moved lie
// `stride` bytes apart, from the one at low up to the one at high
// (low <= high, both on that stride). Each move shifts them by one field,
// in one of two orders with the same result: top down, each link read before
// it is overwritten, or bottom up, carrying the link each move displaces
// into the next field. They are read and written with memcpy: the bytes hold
// no object of the link's type.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace palbench::links {

using Link = std::uint32_t;

// The loops are out of line, each compiled once: the PAL and the harness's
// link floor call these very instructions, so that the two differ in time by
// the PAL's bookkeeping, not by where the compiler placed each inlined copy
// of a five-instruction loop. The moves below check for an empty sweep first, so that a
// call is made only where links move, against a sweep of one link per node.
namespace sweeps {

[[gnu::noinline]] inline void upTopDown(std::byte* low, std::byte* high, std::ptrdiff_t stride) {
    for (std::byte* to = high; to != low; to -= stride) std::memcpy(to, to - stride, sizeof(Link));
}

[[gnu::noinline]] inline void upBottomUp(std::byte* low, std::byte* high, std::ptrdiff_t stride) {
    Link carried;
    std::memcpy(&carried, low, sizeof carried);
    for (std::byte* at = low + stride; at != high; at += stride) {
        Link next;
        std::memcpy(&next, at, sizeof next);
        std::memcpy(at, &carried, sizeof carried);
        carried = next;
    }
    std::memcpy(high, &carried, sizeof carried);
}

[[gnu::noinline]] inline void downBottomUp(std::byte* low, std::byte* high, std::ptrdiff_t stride) {
    for (std::byte* to = low; to != high; to += stride) std::memcpy(to, to + stride, sizeof(Link));
}

[[gnu::noinline]] inline Link downTopDown(std::byte* low, std::byte* high, std::ptrdiff_t stride) {
    Link carried;
    std::memcpy(&carried, high, sizeof carried);
    for (std::byte* at = high; at != low;) {
        at -= stride;
        Link next;
        std::memcpy(&next, at, sizeof next);
        std::memcpy(at, &carried, sizeof carried);
        carried = next;
    }
    return carried;
}

}  // namespace sweeps

// The links at [low, high) move up one field, to (low, high]; the one at low
// keeps its value. Top down.
inline void upTopDown(std::byte* low, std::byte* high, std::ptrdiff_t stride) {
    if (low != high) sweeps::upTopDown(low, high, stride);
}

// The same moves, bottom up. The link at high is written, never read.
inline void upBottomUp(std::byte* low, std::byte* high, std::ptrdiff_t stride) {
    if (low != high) sweeps::upBottomUp(low, high, stride);
}

// The links at (low, high] move down one field, to [low, high); the one at
// high keeps its value. Bottom up.
inline void downBottomUp(std::byte* low, std::byte* high, std::ptrdiff_t stride) {
    if (low != high) sweeps::downBottomUp(low, high, stride);
}

// The same moves, top down; returns the link that was at low, the last one
// displaced. The pointer never steps below low.
inline Link downTopDown(std::byte* low, std::byte* high, std::ptrdiff_t stride) {
    if (low != high) return sweeps::downTopDown(low, high, stride);
    Link only;
    std::memcpy(&only, low, sizeof only);
    return only;
}

}  // namespace palbench::links
