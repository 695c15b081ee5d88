// The workload calls themselves: what they write, how they seed and draw, and
// that they print nothing. Timing values are checked for form, never speed.
#include "bench/workloads.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "capture.hpp"
#include "platform/platform.hpp"

namespace palbench {
namespace {

// Runs f as the program runs its workloads: on a stack with room for a PAL.
template <class F>
void onWorkloadStack(F f) {
    ASSERT_EQ(platform::runOnStack(WORKLOAD_STACK_BYTES, f), 0);
}

// Restores the settings a test changes.
struct SettingsGuard {
    Order insert = insertOrder, remove = deleteOrder;
    ~SettingsGuard() {
        insertOrder = insert;
        deleteOrder = remove;
    }
};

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
    SettingsGuard guard;
    insertOrder = deleteOrder = Order::End;
    const BenchFn<P> workloads[] = {&runInsertBenchmark<P>, &runDeleteBenchmark<P>};
    for (BenchFn<P> workload : workloads) {
        BenchResult result;
        std::memset(&result, 0xEE, sizeof result);
        onWorkloadStack([&] { workload(&sampleOf<P>(), result); });
        EXPECT_EQ(result.supportedNodes, SUPPORTED_NODES);
        EXPECT_EQ(result.payloadSize, static_cast<std::int32_t>(sizeof(P)));
        EXPECT_NE(result.payloadSize, PAL<P>::NODE_SIZE);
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

TEST(Workloads, SeedEachPhaseAlikeAndDrawAsTheirOrderNeeds) {
    struct Case {
        BenchFn<Payload210> workload;
        Order order;
        int palDraws, vectorDraws, listDraws;
    };
    const Case cases[] = {
        {&runInsertBenchmark<Payload210, RecordingRng>, Order::Start, 0, 0, 0},
        {&runInsertBenchmark<Payload210, RecordingRng>, Order::End, 0, 0, 0},
        {&runInsertBenchmark<Payload210, RecordingRng>, Order::Random, 2282, 2282, 2283},
        {&runDeleteBenchmark<Payload210, RecordingRng>, Order::Start, 0, 0, 0},
        {&runDeleteBenchmark<Payload210, RecordingRng>, Order::End, 0, 0, 0},
        {&runDeleteBenchmark<Payload210, RecordingRng>, Order::Random, 2283, 2283, 2283},
    };
    SettingsGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.order));
        insertOrder = deleteOrder = c.order;
        RecordingRng::phases.clear();
        BenchResult result{};
        onWorkloadStack([&] { c.workload(&sample210, result); });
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

TEST(Workloads, PrintNothing) {
    SettingsGuard guard;
    insertOrder = deleteOrder = Order::Random;
    testkit::FdCapture capture(STDOUT_FILENO);
    BenchResult result{};
    onWorkloadStack([&] {
        runInsertBenchmark(&sample77, result);
        runDeleteBenchmark(&sample77, result);
        runInsertBenchmark(&sample870, result);
        runDeleteBenchmark(&sample870, result);
    });
    EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace palbench
