// The whole program, its real workloads included, under a clock the test
// schedules (tests/support/scheduled_clock.hpp): the report must carry
// exactly the intervals the readings make, averaged run over run, the total
// must span all the runs, and between the two readings of each phase must
// lie the work of the run's own operation and nothing else.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/payload.hpp"
#include "driver/palbench.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/expected_report.hpp"
#include "tests/support/expected_texts.hpp"
#include "tests/support/scheduled_clock.hpp"
#include "tests/support/settings_guard.hpp"

namespace palbench {
namespace {

using namespace support;

enum Container { PalPhase, VectorPhase, ListPhase };
constexpr int CONTAINERS = 3;
constexpr int CALLS = static_cast<int>(REPORT_PAYLOAD_SIZES.size());  // one per payload type
// Each workload call reads the clock once for its seed, then at the start and
// the end of each container's phase.
constexpr std::size_t READINGS_PER_CALL = 1 + 2 * CONTAINERS;
// Milliseconds between two readings that no phase lies between.
constexpr std::uint32_t GAP_MS = 3;
constexpr bool SANITIZED = PALBENCH_SANITIZED != 0;  // set by the build

using PhaseMs = std::uint32_t (*)(int run, int call, int container);

// The run loop reads the clock before the first call and after the last;
// between them each call's seed reading comes GAP_MS after the reading before
// it, each phase's start GAP_MS after that, and its end the phase's
// milliseconds later.
std::vector<std::uint32_t> scheduleFor(std::uint32_t base, int runs, PhaseMs phaseMs) {
    std::vector<std::uint32_t> ticks{base};
    std::uint32_t t = base;  // wraps as the tick counter does
    for (int run = 0; run < runs; ++run) {
        for (int call = 0; call < CALLS; ++call) {
            ticks.push_back(t += GAP_MS);
            for (int c = 0; c < CONTAINERS; ++c) {
                ticks.push_back(t += GAP_MS);
                ticks.push_back(t += phaseMs(run, call, c));
            }
        }
    }
    ticks.push_back(t += GAP_MS);
    return ticks;
}

std::size_t seedReading(int run, int call) {
    return 1 + (static_cast<std::size_t>(run) * CALLS + call) * READINGS_PER_CALL;
}
std::size_t startReading(int run, int call, int c) { return seedReading(run, call) + 1 + 2 * c; }

struct Ran {
    int status;
    std::string out, err;
};

// Lets allocations through again when it goes, whichever way it goes.
struct AllocationsAgainAtTheEnd {
    AllocationsAgainAtTheEnd() = default;
    AllocationsAgainAtTheEnd(const AllocationsAgainAtTheEnd&) = delete;
    AllocationsAgainAtTheEnd& operator=(const AllocationsAgainAtTheEnd&) = delete;
    ~AllocationsAgainAtTheEnd() { failAllocations(false); }
};

// runPalbench with the words after the program's name. Allocations are let
// through again once it has returned.
Ran runWith(std::vector<const char*> words) {
    words.insert(words.begin(), "palbench");
    const int argc = static_cast<int>(words.size());
    words.push_back(nullptr);
    SettingsGuard settings;
    FdCapture out(STDOUT_FILENO), err(STDERR_FILENO);
    int status = -1;
    {
        const AllocationsAgainAtTheEnd memory;
        status = runPalbench(argc, words.data());
    }
    return {status, out.text(), err.text()};
}

// Three runs, so that the halving average and the mean part. The PAL's
// phases take 4, 8 and 16 times (call + 1) ms, which average to 11 times:
// a quarter, a quarter and a half. The vector's, 16, 8 and 4 times, average
// to 8 times; the list's, 1000, 2000 and 999 ms plus the call's number, to
// 1249.5 ms plus it, carried into seconds.
std::uint32_t threeRuns(int run, int call, int container) {
    constexpr std::array<std::uint32_t, 3> palTimes{4, 8, 16}, vectorTimes{16, 8, 4}, listMs{1000, 2000, 999};
    const auto k = static_cast<std::uint32_t>(call);
    switch (container) {
        case PalPhase: return palTimes[run] * (k + 1);
        case VectorPhase: return vectorTimes[run] * (k + 1);
        default: return listMs[run] + k;
    }
}

TEST(ScheduledRun, ReportsEachPhasesIntervalAveragedOverTheRunsAndTheTotalOfAllRuns) {
    // The second schedule crosses the counter's wrap halfway through.
    for (const std::uint32_t base : {5'000u, UINT32_MAX - 20'000u}) {
        SCOPED_TRACE(base);
        const std::vector<std::uint32_t> ticks = scheduleFor(base, 3, threeRuns);
        scheduleTicks(ticks);
        const Ran ran = runWith({"3", "end", "insert"});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(readingsTaken().size(), ticks.size()) << "each reading of the schedule, once";

        std::vector<ExpectedBlock> blocks;
        for (int k = 0; k < CALLS; ++k)
            blocks.push_back({REPORT_SUPPORTED_NODES, REPORT_PAYLOAD_SIZES[k], printedTime(0, 11'000L * (k + 1)),
                              printedTime(0, 8'000L * (k + 1)), printedTime(1, 249'500L + 1'000L * k)});
        const TimeStamp span = timeStampFromTicks(ticks.back() - ticks.front());
        EXPECT_EQ(ran.out, settingsLine(3, INSERT_END) + expectedReport(printedTime(span.sec, span.usec), blocks, 3));
    }
}

std::uint32_t oneMs(int, int, int) { return 1; }

// A run of each operation, in the orders where its draws differ: what every
// container did between the two readings of its phase, seen in the counts of
// the generator's draws and of the heap's allocations and releases.
TEST(ScheduledRun, TimesTheWorkOfTheRunsOwnOperationBetweenEachPhasesReadings) {
    struct Row {
        std::vector<const char*> words;
        const std::string& settings;
        bool deletes;
        std::array<int, CONTAINERS> draws;  // the positions' rule: one per operation where random
    };
    const Row rows[] = {
        {{"1", "start", "insert"}, INSERT_START, false, {0, 0, 0}},
        // The PAL's and the vector's first insertion draws nothing, the list's every one.
        {{"1", "rand", "insert"}, INSERT_RANDOM, false, {SUPPORTED_NODES - 1, SUPPORTED_NODES - 1, SUPPORTED_NODES}},
        {{"1", "rand", "delete"}, DELETE_RANDOM, true, {SUPPORTED_NODES, SUPPORTED_NODES, SUPPORTED_NODES}},
        {{"1", "end", "delete"}, DELETE_END, true, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        scheduleTicks(scheduleFor(10'000, 1, oneMs));
        const Ran ran = runWith(row.words);
        ASSERT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out.substr(0, settingsLine(1, row.settings).size()), settingsLine(1, row.settings));
        const std::vector<Reading>& r = readingsTaken();
        ASSERT_EQ(r.size(), 2 + CALLS * READINGS_PER_CALL);
        for (int call = 0; call < CALLS; ++call) {
            SCOPED_TRACE(::testing::Message() << "call " << call);
            const unsigned seed = static_cast<unsigned>(r[seedReading(0, call)].stamp.usec);
            // The fills, where the operation has them, come before the first
            // phase's start: the list's nodes and at least the vector's buffer.
            const Reading& before = r[seedReading(0, call) - 1];
            const Reading& firstStart = r[startReading(0, call, PalPhase)];
            const std::int64_t filled = firstStart.memory.allocations - before.memory.allocations;
            if (row.deletes)
                EXPECT_GE(filled, SUPPORTED_NODES + 1);
            else
                EXPECT_EQ(filled, 0);
            for (int c = 0; c < CONTAINERS; ++c) {
                SCOPED_TRACE(::testing::Message() << "container " << c);
                const Reading& start = r[startReading(0, call, c)];
                const Reading& end = r[startReading(0, call, c) + 1];
                EXPECT_EQ(start.draws, 0) << "seeded just before the phase";
                EXPECT_EQ(start.seed, seed);
                EXPECT_EQ(end.draws, row.draws[c]);
                EXPECT_EQ(end.seed, seed);
                const std::int64_t allocations = end.memory.allocations - start.memory.allocations;
                const std::int64_t releases = end.memory.releases - start.memory.releases;
                if (c == PalPhase) {
                    EXPECT_EQ(allocations, 0);
                    EXPECT_EQ(releases, 0);
                } else if (c == VectorPhase && !row.deletes) {
                    // Never reserved: it grows, buffer after buffer, inside the phase.
                    EXPECT_GT(allocations, 1);
                    EXPECT_EQ(releases, allocations - 1);
                } else if (c == VectorPhase) {
                    EXPECT_EQ(allocations, 0);
                    EXPECT_EQ(releases, 0);
                } else {
                    EXPECT_EQ(allocations, row.deletes ? 0 : SUPPORTED_NODES);
                    EXPECT_EQ(releases, row.deletes ? SUPPORTED_NODES : 0);
                }
            }
        }
    }
}

// The first call runs on a stack no workload has used yet; its PAL's pages
// were written before the run began, so its timed phase takes none of the
// page faults of a new stack (an insertion writes about 47 pages of the
// smallest record's arena). Per-thread fault counts are Linux's.
TEST(ScheduledRun, TheFirstTimedPhaseTakesNoPageFaultsOfTheNewStack) {
    scheduleTicks(scheduleFor(10'000, 1, oneMs));
    const Ran ran = runWith({"1", "start", "insert"});
    ASSERT_EQ(ran.status, 0);
    const std::vector<Reading>& r = readingsTaken();
    ASSERT_EQ(r.size(), 2 + CALLS * READINGS_PER_CALL);
    const Reading& start = r[startReading(0, 0, PalPhase)];
    const Reading& end = r[startReading(0, 0, PalPhase) + 1];
    if (start.minorFaults < 0) GTEST_SKIP() << "no per-thread fault count on this platform";
    EXPECT_LE(end.minorFaults - start.minorFaults, 4);
}

// With no memory left from the vector's first phase on, the run ends with
// the container's line alone: the failure path allocates nothing, or its
// own bad_alloc would escape.
TEST(ScheduledRun, ReportsAContainersFailureWithNoMemoryLeft) {
    scheduleTicks(scheduleFor(10'000, 1, oneMs), startReading(0, 0, VectorPhase));
    Ran ran{};
    EXPECT_NO_THROW(ran = runWith({"1", "end", "insert"}));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, settingsLine(1, INSERT_END)) << "no report";
    EXPECT_EQ(ran.err, "palbench: a container could not obtain memory: run abandoned, no report\n");
}

#if defined(__linux__)
// Address space for what the process holds now and 4 MiB more: too little for
// the workloads' 10,000,000-byte stack.
void leaveNoRoomForTheWorkloadStack() {
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4 << 20);
    const rlimit limit{bytes, bytes};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
}
#endif

// The workloads' stack cannot be had, and no memory is left either: the line
// names the stack, not a container, and only it is written. In a child
// process, which the limit and the failing allocations then leave unusable.
TEST(ScheduledRunDeathTest, ReportsAMissingStackAsSuchWithNoMemoryLeft) {
#if defined(__linux__)
    if (SANITIZED) GTEST_SKIP() << "the sanitizers need address space beyond this limit";
    const char* const argv[] = {"palbench", "1", "end", "insert", nullptr};
    const CommandLine commandLine = parseCommandLine(4, argv);
    const BenchTable table = makeBenchTable(commandLine.operation);
    EXPECT_EXIT(
        {
            leaveNoRoomForTheWorkloadStack();
            failAllocations(true);
            std::_Exit(runBenchmark(commandLine, table));
        },
        ::testing::ExitedWithCode(1),
        "^palbench: cannot have a 10000000-byte stack for the workloads: Resource temporarily unavailable\n$");
#else
    GTEST_SKIP() << "the address-space limit is POSIX's (setrlimit)";
#endif
}

}  // namespace
}  // namespace palbench
