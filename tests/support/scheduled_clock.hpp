#pragma once
// The clock of an executable that compiles scheduled_clock.cpp (and
// counted_allocation.cpp) in place of linking palbench_clock: readClock
// returns the tick counts the test scheduled, in order, and notes at each
// reading what had happened so far, so that a test can tell both the numbers
// the program makes of its readings and the work it did between them.

#include <cstdint>
#include <vector>

#include "bench/clock.hpp"
#include "tests/support/counted_allocation.hpp"

namespace palbench::support {

struct Reading {
    TimeStamp stamp;  // what readClock returned
    AllocationCount memory;
    // Minor page faults of the reading thread so far; -1 where the platform
    // does not count them per thread.
    long minorFaults;
    // How many numbers the C library's generator had given since it was last
    // seeded, and the seed: found by matching its next numbers against the
    // sequences of the seeds that the last few readings could have given
    // (takeSeed's). The generator is then put back as it was, so the phase
    // draws exactly what it would have. -1 when no such seed explains them.
    int draws;
    unsigned seed;
};

// readClock returns timeStampFromTicks(ticks[0]), then ticks[1], and so on;
// readings past the end repeat the last. Clears the readings taken so far.
// Once reading failAfter (0-based; none by default) is taken, every
// allocation fails, until the schedule is replaced or failAllocations(false).
void scheduleTicks(std::vector<std::uint32_t> ticks, std::size_t failAfter = SIZE_MAX);

// Every reading since the schedule was set, past its end included.
const std::vector<Reading>& readingsTaken();

}  // namespace palbench::support
