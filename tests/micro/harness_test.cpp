// The harness's own arithmetic, on cases small enough to work out by hand:
// what a batch moves by each layout's rule, the median of the rounds, the
// batches a budget gives, the count axis and the count flag, the projection
// of a long batch and who is out of the running, and the CPUs a report
// names.

#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "micro/budget.hpp"
#include "micro/cases.hpp"
#include "micro/flags.hpp"
#include "micro/machine.hpp"
#include "micro/moves.hpp"
#include "micro/plan.hpp"
#include "micro/ratio.hpp"

namespace palbench::micro {
namespace {

constexpr std::size_t RECORD = 10;

// At the start and the end the positions are fixed, so every total is a sum
// over the sizes: n = 4 insertions at the start move 0 + 1 + 2 + 3 elements
// behind the index, 4 deletions there 3 + 2 + 1 + 0.
TEST(BatchCost, FixedOrdersGiveTheSumsWorkedOutByHand) {
    struct Row {
        Batch b;
        Cost cost;
        double expected;
    };
    const Row rows[] = {
        {{Operation::Insert, Order::Start, 4}, Cost::LinksBehind, 6},
        {{Operation::Insert, Order::Start, 4}, Cost::RecordsBehind, 6 * RECORD},
        {{Operation::Insert, Order::Start, 4}, Cost::RecordsNearerEnd, 0},  // each at the front
        {{Operation::Insert, Order::Start, 4}, Cost::LinksNearerEnd, 0},
        {{Operation::Insert, Order::Start, 4}, Cost::NodesWalked, 0},
        {{Operation::Delete, Order::Start, 4}, Cost::LinksBehind, 6},
        {{Operation::Delete, Order::Start, 4}, Cost::RecordsBehind, 6 * RECORD},
        {{Operation::Delete, Order::Start, 4}, Cost::RecordsNearerEnd, 0},
        {{Operation::Delete, Order::Start, 4}, Cost::NodesWalked, 0},
        {{Operation::Insert, Order::End, 5}, Cost::LinksBehind, 0},
        {{Operation::Insert, Order::End, 5}, Cost::RecordsNearerEnd, 0},
        {{Operation::Delete, Order::End, 5}, Cost::RecordsBehind, 0},
        {{Operation::Delete, Order::End, 5}, Cost::LinksNearerEnd, 0},
        {{Operation::Delete, Order::End, 5}, Cost::NodesWalked, 0},
        {{Operation::Insert, Order::Start, 2283}, Cost::LinksBehind, 2'604'903},  // 2283 * 2282 / 2
        {{Operation::Insert, Order::Start, 2283}, Cost::RecordsBehind, 26'049'030},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << operationName(row.b.operation) << "/" << orderName(row.b.order) << "/"
                                          << row.b.n << " cost " << static_cast<int>(row.cost));
        EXPECT_EQ(batchCost(row.cost, row.b, RECORD), row.expected);
    }
}

// A double-ended array moves the part between the index and the nearer end:
// the front part when the index lies below size / 2, else the back part
// (the elements behind); an insertion at either end moves nothing.
TEST(BatchCost, NearerEndMovesTheShorterSide) {
    struct Row {
        Operation op;
        std::int32_t n, k, index, expected;
    };
    const Row rows[] = {
        // Insertions: the size before operation k is k.
        {Operation::Insert, 10, 5, 1, 1},
        {Operation::Insert, 10, 5, 2, 3},  // 2 is not below 5 / 2: the 3 behind move
        {Operation::Insert, 10, 6, 2, 2},
        {Operation::Insert, 10, 6, 3, 3},
        {Operation::Insert, 10, 6, 0, 0},
        {Operation::Insert, 10, 6, 6, 0},
        // Deletions: the size before operation k is n - k.
        {Operation::Delete, 10, 0, 4, 4},
        {Operation::Delete, 10, 0, 5, 4},  // the 4 behind
        {Operation::Delete, 10, 0, 9, 0},
        {Operation::Delete, 10, 0, 0, 0},
        {Operation::Delete, 10, 3, 3, 3},  // size 7: 3 behind, 3 in front
        {Operation::Delete, 10, 9, 0, 0},  // the last element
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << operationName(row.op) << " n " << row.n << " k " << row.k << " index " << row.index);
        EXPECT_EQ(nearerEnd(Batch{row.op, Order::Random, row.n}, row.k, row.index), row.expected);
    }
}

TEST(Median, TakesTheMiddleOrTheMeanOfTheTwoMiddleValues) {
    struct Row {
        std::vector<double> values;
        double expected;
    };
    const Row rows[] = {
        {{}, 0.0}, {{5}, 5}, {{1, 2}, 1.5}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{9, 1, 1, 9, 5, 7}, 6},
    };
    for (const Row& row : rows) {
        std::vector<double> values = row.values;
        EXPECT_EQ(median(values), row.expected) << ::testing::PrintToString(row.values);
    }
}

// A ratio is taken round by round, then its median: a round the host slowed
// for both batches leaves it alone, where the ratio of the two medians moves.
// Here the PAL's rounds are 10, 20, 10 and the other's 20, 40, 30: per round
// 2, 2, 3, median 2, where the medians' ratio would be 30 / 10 = 3. Entries
// past `entries` (the floors, at the end) are left at 0.
TEST(MedianRatiosToFirst, TakeEachRoundsRatioThenTheMedian) {
    const std::array<std::vector<double>, 4> perRound{{{10, 20, 10}, {20, 40, 30}, {5, 0, 50}, {7, 7, 7}}};
    const std::array<double, 4> ratios = medianRatiosToFirst(perRound, 3);
    EXPECT_EQ(ratios[0], 1.0);
    EXPECT_EQ(ratios[1], 2.0);
    EXPECT_EQ(ratios[2], 0.5);
    EXPECT_EQ(ratios[3], 0.0);
    const std::array<std::vector<double>, 2> stalledPal{{{0, 10}, {5, 20}}};
    EXPECT_EQ(medianRatiosToFirst(stalledPal, 2)[1], 1.0);  // (0 + 2) / 2: a round with no PAL time gives 0
}
// Over 1,300 rounds of 13 entries, each entry takes each of the 13 places
// about 100 times (a place held fewer than half or more than twice as often
// as the others is a shuffle that keeps an entry where it was); a round
// with floors left out never moves them; and the rounds of one seed repeat.
TEST(ShuffleRound, EveryEntryTakesEveryPlaceAndTheRestStay) {
    constexpr std::size_t SIZE = 16, ENTRIES = 13, ROUNDS = 1'300;
    std::array<std::size_t, SIZE> order{};
    for (std::size_t k = 0; k < SIZE; ++k) order[k] = k;
    std::mt19937 shuffler(ROUND_ORDER_SEED);
    std::array<std::array<int, ENTRIES>, ENTRIES> held{};  // [entry][place]
    std::vector<std::array<std::size_t, SIZE>> rounds;
    for (std::size_t r = 0; r < ROUNDS; ++r) {
        shuffleRound(order, ENTRIES, shuffler);
        rounds.push_back(order);
        for (std::size_t place = 0; place < ENTRIES; ++place) ++held[order[place]][place];
        for (std::size_t k = ENTRIES; k < SIZE; ++k) ASSERT_EQ(order[k], k);
    }
    for (std::size_t entry = 0; entry < ENTRIES; ++entry)
        for (std::size_t place = 0; place < ENTRIES; ++place) {
            EXPECT_GT(held[entry][place], 50) << "entry " << entry << " at place " << place;
            EXPECT_LT(held[entry][place], 200) << "entry " << entry << " at place " << place;
        }
    std::array<std::size_t, SIZE> again{};
    for (std::size_t k = 0; k < SIZE; ++k) again[k] = k;
    std::mt19937 same(ROUND_ORDER_SEED);
    for (std::size_t r = 0; r < 3; ++r) {
        shuffleRound(again, ENTRIES, same);
        EXPECT_EQ(again, rounds[r]);
    }
}

// As many batches as fit the budget, never fewer than the least, rounded up
// to the multiple: a repetition is never cut short of whole blocks.
TEST(Budget, BatchesFillTheBudgetInWholeBlocks) {
    struct Row {
        Budget budget;
        double wallPerBatch;
        std::int64_t expected;
    };
    const Row rows[] = {
        {{0.15}, 0.01, 15},
        {{0.15}, 0.04, 3},          // 3.75 batches fit: 3
        {{0.15}, 1.0, 1},           // not even one fits: one
        {{0.6, 39, 13}, 0.01, 65},  // 60 fit, up to the next block of 13
        {{0.6, 39, 13}, 0.1, 39},   // 6 fit, but at least 39
        {{1.0, 5, 4}, 1.0, 8},      // at least 5, in blocks of 4
        {{1.0, 1, 1}, 0.0, 10'000'000},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(batchesWithin(row.budget, row.wallPerBatch), row.expected)
            << row.budget.seconds << " s, wall " << row.wallPerBatch << " s";
    }
}

TEST(AxisCounts, DoubleFrom64AndHoldTheWorkloadsCountAndTheCapacity) {
    using Counts = std::vector<std::int32_t>;
    EXPECT_EQ(axisCounts(5000), (Counts{64, 128, 256, 512, 1024, 2048, 2283, 4096, 5000}));
    EXPECT_EQ(axisCounts(2283), (Counts{64, 128, 256, 512, 1024, 2048, 2283}));
    EXPECT_EQ(axisCounts(2300), (Counts{64, 128, 256, 512, 1024, 2048, 2283, 2300}));
    EXPECT_EQ(axisCounts(4096), (Counts{64, 128, 256, 512, 1024, 2048, 2283, 4096}));
    EXPECT_EQ(ratioCounts({300, false}, 5000), (Counts{300}));
    EXPECT_EQ(ratioCounts({SUPPORTED_NODES, true}, 2300), axisCounts(2300));
}

TEST(CountChoice, TakesAxisOrAWholeNumberUpToTheMost) {
    struct Row {
        const char* text;
        bool valid;
        std::int32_t n;
        bool axis;
    };
    const Row rows[] = {
        {"axis", true, SUPPORTED_NODES, true},
        {"1", true, 1, false},
        {"300", true, 300, false},
        {"23809", true, 23809, false},
        {"0", false, 0, false},
        {"23810", false, 0, false},
        {"-5", false, 0, false},
        {"", false, 0, false},
        {"12a", false, 0, false},
        {" 5", false, 0, false},
        {"Axis", false, 0, false},
        {"99999999999", false, 0, false},
    };
    for (const Row& row : rows) {
        const std::optional<CountChoice> choice = countChoice(row.text, 23809);
        ASSERT_EQ(choice.has_value(), row.valid) << '"' << row.text << '"';
        if (choice) {
            EXPECT_EQ(choice->n, row.n) << row.text;
            EXPECT_EQ(choice->axis, row.axis) << row.text;
        }
    }
}

// A batch whose time follows what it moves is projected from a smaller one
// of its kind exactly: here a "container" takes 1 ns per link behind, plus
// 50 ns per operation where it moves nothing. The probe doubles from 64
// operations until a batch lasts PROBE_SECONDS, or is the whole batch.
TEST(ProjectedSeconds, FollowWhatTheLayoutMovesFromTheFirstBatchLongEnough) {
    struct Row {
        Batch b;
        Cost cost;
    };
    const Row rows[] = {
        {{Operation::Insert, Order::Start, 20000}, Cost::LinksBehind},  // grows with the square of the count
        {{Operation::Delete, Order::Start, 20000}, Cost::LinksBehind},  // the first deletions move the most
        {{Operation::Insert, Order::Random, 20000}, Cost::LinksBehind},
        {{Operation::Insert, Order::Start, 20000}, Cost::NodesWalked},  // nothing moved: by the operations
        {{Operation::Delete, Order::End, 20000}, Cost::RecordsBehind},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << operationName(row.b.operation) << "/" << orderName(row.b.order) << " cost "
                                          << static_cast<int>(row.cost));
        const auto model = [&](std::int32_t m) {
            const double moved = batchCost(row.cost, Batch{row.b.operation, row.b.order, m}, RECORD);
            return moved > 0 ? 1e-9 * moved : 50e-9 * m;
        };
        std::vector<std::int32_t> probed;
        const double projected = projectedSeconds(
            [&](std::int32_t m) {
                probed.push_back(m);
                return model(m);
            },
            row.cost, row.b, RECORD);
        EXPECT_NEAR(projected, model(row.b.n), 1e-6 * model(row.b.n));
        ASSERT_FALSE(probed.empty());
        EXPECT_EQ(probed.front(), FIRST_PROBE);
        for (std::size_t i = 1; i < probed.size(); ++i) {
            EXPECT_EQ(probed[i], std::min(2 * probed[i - 1], row.b.n));
            EXPECT_LT(model(probed[i - 1]), PROBE_SECONDS) << "probed on past a batch long enough";
        }
        EXPECT_TRUE(probed.back() == row.b.n || model(probed.back()) >= PROBE_SECONDS) << probed.back();
    }
    // A batch short throughout is timed whole, not projected.
    std::vector<std::int32_t> probed;
    const Batch b{Operation::Insert, Order::End, 300};
    EXPECT_EQ(projectedSeconds(
                  [&](std::int32_t m) {
                      probed.push_back(m);
                      return m == 300 ? 0.5e-3 : 1e-6;
                  },
                  Cost::LinksBehind, b, RECORD),
              0.5e-3);
    EXPECT_EQ(probed, (std::vector<std::int32_t>{64, 128, 256, 300}));
}

// Five containers (the first five entries) and two floors. Out by capacity
// where the count passes it; out by the budget only past both the budget
// and BUDGET_LEAD times the quickest container that holds the count, so
// that what could win stays in.
TEST(Standings, LeaveOutWhatCannotHoldTheCountOrLiesFarBehindPastTheBudget) {
    constexpr double B = BATCH_BUDGET_SECONDS;
    constexpr std::size_t SIZE = 7, PEERS = 5;
    using K = Standing::Kind;
    struct Row {
        std::int32_t n;
        std::array<std::int32_t, SIZE> capacities;
        std::array<double, SIZE> projected;
        std::size_t entries;
        std::array<K, SIZE> expected;
    };
    constexpr std::int32_t ANY = 1 << 30;
    const Row rows[] = {
        // Every batch within the budget: all run, however far apart.
        {1000,
         {ANY, ANY, ANY, ANY, ANY, ANY, ANY},
         {B, B / 1000, B, B, B, B, B},
         SIZE,
         {K::Running, K::Running, K::Running, K::Running, K::Running, K::Running, K::Running}},
        // Past the budget, and BUDGET_LEAD times the quickest (B / 100) lies
        // within it: out.
        {1000,
         {ANY, ANY, ANY, ANY, ANY, ANY, ANY},
         {2 * B, B / 100, B / 20, 0.9 * B, 1.1 * B, 3 * B, B},
         SIZE,
         {K::OverBudget, K::Running, K::Running, K::Running, K::OverBudget, K::OverBudget, K::Running}},
        // Past the budget but within BUDGET_LEAD of the quickest (2 B): in.
        {1000,
         {ANY, ANY, ANY, ANY, ANY, ANY, ANY},
         {2 * B, 5 * B, 2 * BUDGET_LEAD * B, 30 * BUDGET_LEAD * B, 3 * B, 0.1 * B, 21 * BUDGET_LEAD * B},
         SIZE,
         {K::Running, K::Running, K::Running, K::OverBudget, K::Running, K::Running, K::OverBudget}},
        // The PAL (entry 0) the quickest: its lead (4 * 3 B) leaves out a
        // container that another's lead would keep.
        {1000,
         {ANY, ANY, ANY, ANY, ANY, ANY, ANY},
         {3 * B, 14 * B, 20 * B, 4 * B, 5 * B, 0.1 * B, 13 * B},
         SIZE,
         {K::Running, K::OverBudget, K::OverBudget, K::Running, K::Running, K::Running, K::OverBudget}},
        // A count past a capacity, and a quick container that cannot hold it
        // does not set the lead; a floor (entry 5) is never the quickest.
        {5000,
         {4000, ANY, ANY, 4000, ANY, 4000, ANY},
         {0, 2 * B, 5 * B, 0, 25 * B, 0, 0.001 * B},
         SIZE,
         {K::OverCapacity, K::Running, K::Running, K::OverCapacity, K::OverBudget, K::OverCapacity, K::Running}},
        // At the end the floors take no part: left as they are.
        {5000,
         {ANY, ANY, ANY, ANY, ANY, 10, 10},
         {B, B, B, B, 50 * B, 0, 0},
         PEERS,
         {K::Running, K::Running, K::Running, K::Running, K::OverBudget, K::Running, K::Running}},
    };
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        const std::array<Standing, SIZE> got = standings(row.n, row.capacities, row.projected, PEERS, row.entries);
        for (std::size_t k = 0; k < SIZE; ++k) {
            EXPECT_EQ(got[k].kind, row.expected[k]) << "row " << r << " entry " << k;
            if (got[k].kind == K::OverCapacity) {
                EXPECT_EQ(got[k].capacity, row.capacities[k]);
            }
            if (got[k].kind != K::OverCapacity) {
                EXPECT_EQ(got[k].projected, row.projected[k]);
            }
        }
    }
}

TEST(CpuRanges, NameEachRunOfCpusByItsEnds) {
    struct Row {
        std::vector<int> cpus;
        std::string expected;
    };
    const Row rows[] = {
        {{}, ""},
        {{14}, "14"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "0-11"},
        {{0, 2, 3, 4, 7}, "0,2-4,7"},
        {{3, 4, CPU_SETSIZE - 1}, "3-4," + std::to_string(CPU_SETSIZE - 1)},
    };
    for (const Row& row : rows) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : row.cpus) CPU_SET(cpu, &set);
        EXPECT_EQ(cpuRanges(set), row.expected);
    }
}

// A name is given for every value the enums name; any other value stops
// the program rather than being named as another (a case named "rand" that
// is not random).
TEST(NamesDeathTest, AValueTheEnumDoesNotNameStopsRatherThanTakingANeighboursName) {
    EXPECT_STREQ(orderName(Order::Random), "rand");
    EXPECT_EQ(counterName(Cost::RecordsNearerEnd), BYTES_MOVED);
    EXPECT_DEATH(orderName(static_cast<Order>(7)), "no switch names");
    EXPECT_DEATH(operationName(static_cast<Operation>(7)), "no switch names");
    EXPECT_DEATH(counterName(static_cast<Cost>(7)), "no switch names");
}

}  // namespace
}  // namespace palbench::micro
