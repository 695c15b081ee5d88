#include "driver/run_loop.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "capture.hpp"
#include "driver/palbench.hpp"
#include "tests/support/time_stamp_print.hpp"

namespace palbench {
namespace {

BenchResult withTimes(TimeStamp pal, TimeStamp vector, TimeStamp list) { return {0, 0, pal, vector, list}; }

// Folds the given PAL intervals in as runs 1, 2, ... and returns the average.
TimeStamp averageOf(std::initializer_list<TimeStamp> runs) {
    BenchResult average{};
    bool first = true;
    for (const TimeStamp& t : runs) {
        averageInto(average, withTimes(t, {}, {}), first);
        first = false;
    }
    return average.palTime;
}

TEST(AverageInto, HalvesEachNewRunWithTheAverageSoFar) {
    struct Case {
        std::initializer_list<TimeStamp> runs;
        TimeStamp expected;
    };
    const Case cases[] = {
        {{{0, 16'000}}, {0, 16'000}},                            // one run is copied
        {{{0, 16'000}, {0, 15'000}}, {0, 15'500}},               // two runs: their mean
        {{{0, 16'000}, {0, 15'000}, {0, 16'000}}, {0, 15'750}},  // not the mean of three
        {{{0, 3'000}, {0, 0}}, {0, 1'500}},
        {{{0, 1'000}, {0, 0}, {0, 0}}, {0, 250}},
        {{{0, 1}, {0, 0}}, {0, 0}},                              // rounds toward zero
        {{{2, 500'000}}, {2, 500'000}},
        // Seconds and microseconds carry into each other.
        {{{1, 0}, {0, 999'000}}, {0, 999'500}},
        {{{1, 0}, {0, 0}}, {0, 500'000}},
        {{{3, 0}, {0, 0}}, {1, 500'000}},
        {{{0, 600'000}, {0, 600'000}}, {0, 600'000}},
        {{{0, 900'000}, {1, 500'000}}, {1, 200'000}},
    };
    for (const Case& c : cases) EXPECT_EQ(averageOf(c.runs), c.expected);
}

TEST(AverageInto, FoldsAllThreeIntervalsAndLeavesTheOtherFieldsAlone) {
    BenchResult average{};
    averageInto(average, {2283, 77, {0, 2'000}, {0, 30'000}, {1, 0}}, true);
    averageInto(average, {2283, 77, {0, 4'000}, {0, 10'000}, {0, 0}}, false);
    EXPECT_EQ(average.palTime, (TimeStamp{0, 3'000}));
    EXPECT_EQ(average.vectorTime, (TimeStamp{0, 20'000}));
    EXPECT_EQ(average.listTime, (TimeStamp{0, 500'000}));
    EXPECT_EQ(average.supportedNodes, 0);
    EXPECT_EQ(average.payloadSize, 0);
}

TEST(BenchTable, HoldsTheNineWorkloadsOfTheOperationInPayloadOrder) {
    for (Operation op : {Operation::Insert, Operation::Delete}) {
        const BenchTable table = makeBenchTable(op);
        const void* samples[] = {&sample77,  &sample110, &sample210, &sample325, &sample435,
                                 &sample540, &sample650, &sample760, &sample870};
        for (std::size_t k = 0; k < table.size(); ++k) EXPECT_EQ(table[k].sample, samples[k]) << k;
        EXPECT_NE(makeBenchTable(Operation::Insert)[0].run, makeBenchTable(Operation::Delete)[0].run);
    }
}

// A stand-in workload: writes fixed values so the report's numbers are known.
int fakeCalls = 0;
void fakeWorkload(const void*, BenchResult& r) {
    ++fakeCalls;
    r = {2283, 100 + fakeCalls, {0, fakeCalls * 1000}, {1, 2000}, {0, 3000}};
}
void failingWorkload(const void*, BenchResult&) { throw std::bad_alloc(); }

BenchTable tableOf(void (*run)(const void*, BenchResult&)) {
    BenchTable table;
    for (auto& e : table) e = {run, nullptr};
    return table;
}

TEST(RunAll, CallsEveryEntryInOrderForEveryRun) {
    fakeCalls = 0;
    ResultTable results, averages{};
    runAll(tableOf(fakeWorkload), 2, results, averages);
    EXPECT_EQ(fakeCalls, 18);
    EXPECT_EQ(results[0].payloadSize, 110);  // the last run's call, the 10th
    EXPECT_EQ(results[8].payloadSize, 118);
    EXPECT_EQ(averages[0].palTime, (TimeStamp{0, 5'500}));  // calls 1 and 10
    EXPECT_EQ(averages[8].palTime, (TimeStamp{0, 13'500}));
}

TEST(PrintReport, WritesTheReportCharacterForCharacter) {
    ResultTable results, averages{};
    for (std::size_t k = 0; k < results.size(); ++k) {
        results[k] = {2283, 77 + static_cast<std::int32_t>(k), {}, {}, {}};
        averages[k] = {0, 0, {0, 2'750}, {1, 12'500}, {0, 7'000}};
    }
    averages[8].listTime = {-1, 999'000};
    testkit::FdCapture out(STDOUT_FILENO);
    printReport({0, 756'000}, results, averages, 3);
    std::string expected = "Time taken for processing is 0 secs, 756000 microsecs\n";
    for (std::size_t k = 0; k < results.size(); ++k) {
        expected += "\n--- supported nodes : 2283, node size : " + std::to_string(77 + k) + ", runs : 3---";
        expected += k == 0 ? "\nAvg time for PAL is 0 secs, 2750 microosecs" : "\nAvg time for PAL is 0 secs, 2750 microsecs";
        expected += "\nAvg time for Vector is 1 secs, 12500 microsecs";
        expected += k == 8 ? "\nAvg time for List is -1 secs, 999000 microsecs" : "\nAvg time for List is 0 secs, 7000 microsecs";
    }
    expected += "\n";
    EXPECT_EQ(out.text(), expected);
}

TEST(RunBenchmark, AnAllocationFailureEndsTheRunWithoutAReport) {
    const CommandLine cl = parseCommandLine(2, std::array<const char*, 3>{"pb", "1", nullptr}.data());
    testkit::FdCapture out(STDOUT_FILENO), err(STDERR_FILENO);
    const int status = runBenchmark(cl, tableOf(failingWorkload));
    EXPECT_NE(status, 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "palbench: a container could not obtain memory: run abandoned, no report\n");
}

}  // namespace
}  // namespace palbench
