#include "bench/clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/time_stamp_print.hpp"

namespace palbench {
namespace {

TEST(TimeStampFromTicks, SplitsMillisecondsIntoSecondsAndMicroseconds) {
    struct Case {
        std::uint32_t ticks;
        TimeStamp expected;
    };
    const Case cases[] = {
        {0, {0, 0}}, {999, {0, 999'000}}, {1000, {1, 0}}, {1001, {1, 1000}}, {UINT32_MAX, {4'294'967, 295'000}},
    };
    for (const Case& c : cases) EXPECT_EQ(timeStampFromTicks(c.ticks), c.expected) << c.ticks;
}

TEST(ReadClock, GivesAMillisecondReading) {
    TimeStamp t{-1, -1};
    readClock(t);
    EXPECT_GE(t.sec, 0);
    EXPECT_GE(t.usec, 0);
    EXPECT_LT(t.usec, 1'000'000);
    EXPECT_EQ(t.usec % 1000, 0);
}

TEST(Elapsed, SubtractsWithOneBorrow) {
    struct Case {
        TimeStamp end, start, expected;
    };
    const Case cases[] = {
        {{5, 200'000}, {5, 200'000}, {0, 0}},        // equal readings
        {{5, 200'000}, {3, 900'000}, {1, 300'000}},  // one borrow
        {{5, 900'000}, {3, 200'000}, {2, 700'000}},  // no borrow
        {{1, 0}, {0, 999'000}, {0, 1000}},
        {{4'294'967, 295'000}, {0, 0}, {4'294'967, 295'000}},  // the longest interval the counter holds
    };
    for (const Case& c : cases) EXPECT_EQ(elapsed(c.end, c.start), c.expected);
}

// Readings on either side of the counter's wrap give the true interval.
TEST(Elapsed, CountsAcrossTheWrapOfTheTickCounter) {
    struct Case {
        std::uint32_t startTicks, endTicks;
        TimeStamp expected;
    };
    const Case cases[] = {
        {UINT32_MAX, 0, {0, 1000}},      // the very tick of the wrap
        {UINT32_MAX - 4, 3, {0, 8000}},  // borrow on the raw difference
        {UINT32_MAX - 999, 0, {1, 0}},   // carry after adding the span back
        {UINT32_MAX - 1500, 700, {2, 201'000}},
        {UINT32_MAX - 2, UINT32_MAX, {0, 2000}},  // just before the wrap: untouched
    };
    for (const Case& c : cases) {
        const TimeStamp start = timeStampFromTicks(c.startTicks);
        const TimeStamp end = timeStampFromTicks(c.endTicks);
        EXPECT_EQ(elapsed(end, start), c.expected) << c.startTicks << " -> " << c.endTicks;
        // It must equal the modular difference of the two tick counts.
        EXPECT_EQ(elapsed(end, start), timeStampFromTicks(c.endTicks - c.startTicks));
    }
}

}  // namespace
}  // namespace palbench
