/*
 * Gives tests one table of expected sample records, each split into its text and the zero bytes
 * that fill the rest. The table is constant data, so any test can read it without setup, and its
 * entries hold their counts as hand-written numbers beside the text. When the header is compiled,
 * a check walks the table and compares those numbers with the text and with each other, so a count
 * that disagrees stops the build of every source that includes it.
 */
#pragma once
// The bytes of the nine sample records, written out in full: the characters
// from the first byte on, then zero bytes up to the record's size. One line
// per sentence, its digits (if any) beside it.

#include <cstddef>
#include <string_view>

namespace palbench::support {

// An aggregate filled by position in the table, so the order of the fields is part of each entry's
// meaning. Three of the four share a type: reordering them here would still compile as a struct,
// and only the check below the table would notice.
struct ExpectedSample {
    // The same nine sizes, in the same order, stand in REPORT_PAYLOAD_SIZES of
    // expected_report.hpp; a change to one list needs the other.
    std::size_t size;             // bytes of the record
    // A view of a string literal, which lives as long as the program, so nothing is owned or
    // freed. Built from a plain literal, the view ends at the first zero byte; the padding
    // therefore cannot be part of it and is counted apart.
    std::string_view characters;  // from the first byte on
    // Typed by hand, not taken from the view, to give the check a second, independent count. In
    // the 540 entry, four sentences with digits make 4 * 109 and the last, without its question
    // mark, 98: 534.
    std::size_t length;           // of characters
    // At least 1 in each entry, so the text never fills its record completely.
    std::size_t zeroBytes;        // after them, up to size
};

// In increasing record size, the order of the payload types.
inline constexpr ExpectedSample EXPECTED_SAMPLES[] = {
    {77, "hello world,i am really hello world,i am really 1234567123456478901234567890", 76, 1},
    {110,
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890",
     109, 1},
    {210,
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?",
     208, 2},
    {325,
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?",
     317, 8},
    {435,
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?",
     426, 9},
    {540,
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this",
     534, 6},
    {650,
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?",
     644, 6},
    {760,
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?",
     753, 7},
    {870,
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890"
     "hello world,i am really working hard on proving the efficiency of this list.What you think of this?1234567890",
     862, 8},
};

// A text mistyped here shows as a wrong length, before any test runs.
static_assert([] {
    // Two conditions per entry: the text has the stated length, and text plus padding fill the
    // record. For 325, 109 + 109 + 99 = 317 characters, and 317 + 8 = 325. Only counts are
    // compared, not letters.
    for (const ExpectedSample& s : EXPECTED_SAMPLES)
        if (s.characters.size() != s.length || s.length + s.zeroBytes != s.size) return false;
    // Reached only when each entry agrees; neither the order of the entries nor their number is
    // checked.
    return true;
}());

}  // namespace palbench::support
