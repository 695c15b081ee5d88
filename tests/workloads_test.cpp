// The workload calls themselves: what they write, how they seed and draw.
// Timing values are checked for form, never speed.
#include "bench/workloads.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/settings_guard.hpp"
#include "tests/support/workload_stack.hpp"

namespace palbench {
namespace {

::testing::AssertionResult isMillisecondInterval(const TimeStamp& t) {
    if (t.sec >= 0 && t.usec >= 0 && t.usec < 1'000'000 && t.usec % 1000 == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '{' << t.sec << ", " << t.usec << '}';
}

template <class P>
class WorkloadTest : public ::testing::Test {};
using AllPayloads = PayloadTypesIn<::testing::Types>;
TYPED_TEST_SUITE(WorkloadTest, AllPayloads);

// Every field is written whatever the record held, payloadSize being the
// record's size and not the PAL's slot size.
TYPED_TEST(WorkloadTest, WritesAllFiveFieldsOfTheResult) {
    using P = TypeParam;
    support::SettingsGuard guard;
    insertOrder = deleteOrder = Order::End;
    const BenchFn<P> workloads[] = {&runInsertBenchmark<P>, &runDeleteBenchmark<P>};
    for (BenchFn<P> workload : workloads) {
        BenchResult result;
        std::memset(&result, 0xEE, sizeof result);
        support::onWorkloadStack([&] { workload(&sampleOf<P>(), result); });
        EXPECT_EQ(result.supportedNodes, SUPPORTED_NODES);
        EXPECT_EQ(result.payloadSize, static_cast<std::int32_t>(sizeof(P)));
        EXPECT_TRUE(isMillisecondInterval(result.palTime));
        EXPECT_TRUE(isMillisecondInterval(result.vectorTime));
        EXPECT_TRUE(isMillisecondInterval(result.listTime));
    }
}

// Stands in for the C library's generator: logs each seeding and counts the
// draws made after it, one entry per phase.
struct RecordingRng {
    struct Phase {
        unsigned seed;
        int draws;
    };
    static inline std::vector<Phase> phases;
    static inline std::mt19937 gen;
    static void seed(unsigned s) {
        phases.push_back({s, 0});
        gen.seed(s);
    }
    int operator()() const {
        ++phases.back().draws;
        return static_cast<int>(gen() >> 1);
    }
};

// Each workload reads its own operation's order alone: the other is set so
// that a phase reading it would draw a different number of times (none for
// Start and End, one per operation for Random, save the PAL's and the
// vector's first insertion).
TEST(Workloads, SeedEachPhaseAlikeAndDrawAsTheirOwnOrderNeeds) {
    struct Case {
        BenchFn<PayloadRecord<210>> workload;
        Order insertOrder, deleteOrder;
        int palDraws, vectorDraws, listDraws;
    };
    constexpr auto insertion = &runInsertBenchmark<PayloadRecord<210>, RecordingRng>;
    constexpr auto deletion = &runDeleteBenchmark<PayloadRecord<210>, RecordingRng>;
    const Case cases[] = {
        {insertion, Order::Start, Order::Random, 0, 0, 0},
        {insertion, Order::End, Order::Random, 0, 0, 0},
        {insertion, Order::Random, Order::Start, 2282, 2282, 2283},
        {deletion, Order::Random, Order::Start, 0, 0, 0},
        {deletion, Order::Random, Order::End, 0, 0, 0},
        {deletion, Order::Start, Order::Random, 2283, 2283, 2283},
    };
    support::SettingsGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.workload == insertion ? "insertion" : "deletion") << ", insertOrder "
                     << static_cast<int>(c.insertOrder) << ", deleteOrder " << static_cast<int>(c.deleteOrder));
        insertOrder = c.insertOrder;
        deleteOrder = c.deleteOrder;
        RecordingRng::phases.clear();
        BenchResult result{};
        support::onWorkloadStack([&] { c.workload(&sampleOf<PayloadRecord<210>>(), result); });
        ASSERT_EQ(RecordingRng::phases.size(), 3u);
        const unsigned seed = RecordingRng::phases[0].seed;
        EXPECT_EQ(seed % 1000, 0u);
        EXPECT_LT(seed, 1'000'000u);
        EXPECT_EQ(RecordingRng::phases[1].seed, seed);
        EXPECT_EQ(RecordingRng::phases[2].seed, seed);
        EXPECT_EQ(RecordingRng::phases[0].draws, c.palDraws);
        EXPECT_EQ(RecordingRng::phases[1].draws, c.vectorDraws);
        EXPECT_EQ(RecordingRng::phases[2].draws, c.listDraws);
    }
}

}  // namespace
}  // namespace palbench
