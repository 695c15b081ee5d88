#pragma once
// What the containers cost at each word size the project builds for, 32-bit
// x86 and x86-64, one row each: the tests of either read their own row, and
// the other stays in view beside it. The PAL's column is the same in both
// rows: its arena and its four 32-bit fields hold no pointer.

#include <cstddef>
#include <cstdint>

namespace palbench::support {

struct WordSize {
    std::size_t pointerBytes;
    // The objects of the containers of 77-byte records, without what they allocate.
    std::size_t vectorObject, listObject, pmrListObject, dequeObject, palObject;
    // What std::list allocates per element: two links and the record, padded
    // to a link's alignment; for the smallest and the largest record.
    std::int64_t listNode77, listNode870;
};

inline constexpr WordSize WORD_SIZES[] = {
    {4, 12, 12, 16, 40, 2'000'016, 88, 880},
    {8, 24, 24, 32, 80, 2'000'016, 96, 888},
};

// This build's row; a word size without one does not compile.
constexpr const WordSize& thisWordSize() {
    for (const WordSize& row : WORD_SIZES)
        if (row.pointerBytes == sizeof(void*)) return row;
    throw "no row of WORD_SIZES for this word size";
}
static_assert(thisWordSize().pointerBytes == sizeof(void*));

}  // namespace palbench::support
