#include "tests/support/scheduled_clock.hpp"

#include <array>
#include <cstdlib>

#include "bench/payload.hpp"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace palbench {
namespace {

struct Schedule {
    std::vector<std::uint32_t> ticks;
    std::size_t failAfter = SIZE_MAX;
    std::vector<support::Reading> taken;
};

Schedule& schedule() {
    static Schedule s;
    return s;
}

long minorFaultsOfThisThread() {
#if defined(__linux__)
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
#else
    return -1;
#endif
}

// Numbers compared to recognise a place in a generator's sequence: three of
// msvcrt's 15-bit numbers leave about one false match in 2^45 candidates.
constexpr int PROBE = 3;
// A phase draws at most one number per operation; twice that still finds a
// phase that draws more than it should.
constexpr int MOST_DRAWS = 2 * SUPPORTED_NODES;
// takeSeed's reading is at most this many readings back from the last
// reading of its workload call.
constexpr std::size_t SEED_CANDIDATES = 8;

// The place of the generator in the sequence of one of the seeds the last
// readings could have given, found by its next PROBE numbers; the generator is
// left at that place again.
void findDraws(support::Reading& reading, const std::vector<support::Reading>& before) {
    std::array<int, PROBE> next{};
    for (int& n : next) n = std::rand();
    reading.draws = -1;
    reading.seed = 0;
    for (std::size_t back = 1; back <= SEED_CANDIDATES && back <= before.size(); ++back) {
        const auto seed = static_cast<unsigned>(before[before.size() - back].stamp.usec);
        std::srand(seed);
        std::array<int, MOST_DRAWS + PROBE> seq{};
        for (int& n : seq) n = std::rand();
        for (int k = 0; k <= MOST_DRAWS; ++k) {
            if (seq[k] == next[0] && seq[k + 1] == next[1] && seq[k + 2] == next[2]) {
                reading.draws = k;
                reading.seed = seed;
                std::srand(seed);
                for (int d = 0; d < k; ++d) std::rand();
                return;
            }
        }
    }
}

}  // namespace

void readClock(TimeStamp& stamp) {
    Schedule& s = schedule();
    const std::size_t index = s.taken.size();
    const std::uint32_t ticks = s.ticks.empty() ? 0 : s.ticks[std::min(index, s.ticks.size() - 1)];
    stamp = timeStampFromTicks(ticks);
    support::Reading reading{stamp, support::allocationsSoFar(), minorFaultsOfThisThread(), -1, 0};
    findDraws(reading, s.taken);
    // Within the capacity reserved for the schedule this does not allocate,
    // so the counts of the next reading are the program's own.
    s.taken.push_back(reading);
    if (index == s.failAfter) support::failAllocations(true);
}

namespace support {

void scheduleTicks(std::vector<std::uint32_t> ticks, std::size_t failAfter) {
    Schedule& s = schedule();
    failAllocations(false);
    s.taken.clear();
    s.taken.reserve(ticks.size() + 64);
    s.ticks = std::move(ticks);
    s.failAfter = failAfter;
}

const std::vector<Reading>& readingsTaken() { return schedule().taken; }

}  // namespace support
}  // namespace palbench
