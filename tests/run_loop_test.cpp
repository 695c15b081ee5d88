#include "driver/run_loop.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "bench/workloads.hpp"
#include "driver/palbench.hpp"
#include "driver/report.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/expected_report.hpp"
#include "tests/support/settings_guard.hpp"
#include "tests/support/time_stamp_print.hpp"
#include "tests/support/workload_stack.hpp"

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
        {{{0, 1}, {0, 0}}, {0, 0}},  // rounds toward zero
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

template <class P>
BenchEntry insertionOf() {
    return benchEntry<P, &runInsertBenchmark<P>>();
}
template <class P>
BenchEntry deletionOf() {
    return benchEntry<P, &runDeleteBenchmark<P>>();
}

// Entry k of each table is the entry benchEntry makes for that operation's
// workload and the k-th payload type (one instantiation, one function), and
// called, it reports the k-th record size.
TEST(BenchTable, HoldsTheNineWorkloadsOfTheOperationInPayloadOrder) {
    struct Row {
        BenchEntry insertion, deletion;
        std::int32_t payloadSize;
    };
    const Row rows[] = {
        {insertionOf<PayloadRecord<77>>(), deletionOf<PayloadRecord<77>>(), 77},
        {insertionOf<PayloadRecord<110>>(), deletionOf<PayloadRecord<110>>(), 110},
        {insertionOf<PayloadRecord<210>>(), deletionOf<PayloadRecord<210>>(), 210},
        {insertionOf<PayloadRecord<325>>(), deletionOf<PayloadRecord<325>>(), 325},
        {insertionOf<PayloadRecord<435>>(), deletionOf<PayloadRecord<435>>(), 435},
        {insertionOf<PayloadRecord<540>>(), deletionOf<PayloadRecord<540>>(), 540},
        {insertionOf<PayloadRecord<650>>(), deletionOf<PayloadRecord<650>>(), 650},
        {insertionOf<PayloadRecord<760>>(), deletionOf<PayloadRecord<760>>(), 760},
        {insertionOf<PayloadRecord<870>>(), deletionOf<PayloadRecord<870>>(), 870},
    };
    const BenchTable insertions = makeBenchTable(Operation::Insert);
    const BenchTable deletions = makeBenchTable(Operation::Delete);
    ASSERT_EQ(std::size(rows), insertions.size());
    support::SettingsGuard guard;
    insertOrder = deleteOrder = Order::End;  // the cheapest phases
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(insertions[k], rows[k].insertion);
        EXPECT_EQ(deletions[k], rows[k].deletion);
        for (BenchEntry entry : {insertions[k], deletions[k]}) {
            BenchResult result{};
            support::onWorkloadStack([&] { entry(result); });
            EXPECT_EQ(result.payloadSize, rows[k].payloadSize);
        }
    }
}

// A stand-in workload: writes fixed values so the report's numbers are known.
int fakeCalls = 0;
void fakeWorkload(BenchResult& r) {
    ++fakeCalls;
    r = {2283, 100 + fakeCalls, {0, fakeCalls * 1000}, {1, 2000}, {0, 3000}};
}
void failingWorkload(BenchResult&) { throw std::bad_alloc(); }

BenchTable tableOf(BenchEntry run) {
    BenchTable table;
    table.fill(run);
    return table;
}

// Three runs, so that the halving average and the arithmetic mean part. Of
// n entries (nine: 27 calls), the first entry's calls are the 1st, the
// (n + 1)th and the (2n + 1)th, of 1, n + 1 and 2n + 1 ms, which average to
// (n + 2) / 4 + (2n + 1) / 2 ms (12.25 ms for nine; their mean is 10 ms);
// the last entry's, of n, 2n and 3n ms, to 2.25n (20.25 ms; mean 18 ms).
TEST(RunAll, CallsEveryEntryInOrderForEveryRunAndAveragesAfterEachCall) {
    const int n = static_cast<int>(support::REPORT_PAYLOAD_SIZES.size());
    fakeCalls = 0;
    ResultTable results, averages{};
    runAll(tableOf(fakeWorkload), 3, results, averages);
    EXPECT_EQ(fakeCalls, 3 * n);
    EXPECT_EQ(results[0].payloadSize, 100 + 2 * n + 1);  // the last run's call, the (2n + 1)th
    EXPECT_EQ(results[n - 1].payloadSize, 100 + 3 * n);
    EXPECT_EQ(averages[0].palTime, (TimeStamp{0, 250 * (n + 2) + 500 * (2 * n + 1)}));
    EXPECT_EQ(averages[n - 1].palTime, (TimeStamp{0, 2'250 * n}));
}

TEST(PrintReport, WritesTheReportCharacterForCharacter) {
    ResultTable results, averages{};
    for (std::size_t k = 0; k < results.size(); ++k) {
        results[k] = {2283, 77 + static_cast<std::int32_t>(k), {}, {}, {}};
        averages[k] = {0, 0, {0, 2'750}, {1, 12'500}, {0, 7'000}};
    }
    averages[8].listTime = {-1, 999'000};
    support::FdCapture out(STDOUT_FILENO);
    printReport({0, 756'000}, results, averages, 3);
    std::vector<support::ExpectedBlock> blocks;
    for (std::size_t k = 0; k < results.size(); ++k)
        blocks.push_back({2283, 77 + static_cast<int>(k), support::printedTime(0, 2'750),
                          support::printedTime(1, 12'500),
                          k == 8 ? support::printedTime(-1, 999'000) : support::printedTime(0, 7'000)});
    EXPECT_EQ(out.text(), support::expectedReport(support::printedTime(0, 756'000), blocks, 3));
}

TEST(RunBenchmark, AnAllocationFailureEndsTheRunWithoutAReport) {
    const CommandLine cl = parseCommandLine(2, std::array<const char*, 3>{"pb", "1", nullptr}.data());
    support::FdCapture out(STDOUT_FILENO), err(STDERR_FILENO);
    const int status = runBenchmark(cl, tableOf(failingWorkload));
    EXPECT_NE(status, 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "palbench: a container could not obtain memory: run abandoned, no report\n");
}

}  // namespace
}  // namespace palbench
