#pragma once
// The benchmark's clock: the millisecond tick counter, held as seconds and
// microseconds. Its resolution is one millisecond; usec carries ms * 1000.

#include <cstdint>

namespace palbench {

struct TimeStamp {
    std::int32_t sec;
    std::int32_t usec;

    friend constexpr bool operator==(const TimeStamp&, const TimeStamp&) = default;
};

// The span of the 32-bit tick counter, 2^32 ms, as seconds and microseconds.
inline constexpr TimeStamp TICK_RANGE{4'294'967, 296'000};

// A reading for the given tick count: whole seconds, and the milliseconds
// beyond them times 1000.
constexpr TimeStamp timeStampFromTicks(std::uint32_t ms) {
    return {static_cast<std::int32_t>(ms / 1000u), static_cast<std::int32_t>(ms % 1000u * 1000u)};
}

// One reading of the tick counter. Defined by the clock library the
// executable links (palbench_clock), so that a test can link its own.
void readClock(TimeStamp& stamp);

// The interval from start to end, borrowing one second when the microseconds
// go negative. An end reading below the start can only mean the tick counter
// wrapped between the two, so one counter span is added back: the interval is
// the true (small, positive) time that passed.
constexpr TimeStamp elapsed(const TimeStamp& end, const TimeStamp& start) {
    TimeStamp d{end.sec - start.sec, end.usec - start.usec};
    if (d.usec < 0) {
        d.sec -= 1;
        d.usec += 1'000'000;
    }
    if (d.sec < 0) {
        d.sec += TICK_RANGE.sec;
        d.usec += TICK_RANGE.usec;
        if (d.usec >= 1'000'000) {
            d.sec += 1;
            d.usec -= 1'000'000;
        }
    }
    return d;
}

}  // namespace palbench
