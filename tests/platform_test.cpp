#include "platform/platform.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace palbench::platform {
namespace {

// The stack the program asks for. It is more than Linux's usual 8 MiB for the
// main thread, and what the Windows test executables reserve at link time.
constexpr std::size_t PROGRAM_STACK_BYTES = 10'000'000;

// How far the platform's clock may lag, and what the running thread's stack holds
// by the system's own account rather than by the code under test's.
#ifdef _WIN32
// GetTickCount advances with the system timer, by 15.625 ms at its usual
// rate, and under wine whenever its server refreshes the count, which a busy
// machine can put off further: a reading may lag by several steps.
constexpr std::uint32_t TICK_LAG_MS = 50;
constexpr bool RUNS_ON_A_NEW_THREAD = false;
std::size_t runningStackBytes() {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return high - low;
}
#else
constexpr std::uint32_t TICK_LAG_MS = 1;
constexpr bool RUNS_ON_A_NEW_THREAD = true;
std::size_t runningStackBytes() {
    std::size_t bytes = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    pthread_attr_getstacksize(&attr, &bytes);
    pthread_attr_destroy(&attr);
    return bytes;
}
#endif

TEST(LeadingNumber, ReadsTheLeadingDecimalNumberAsAtoiDoes) {
    struct Case {
        const char* word;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"3", 3},
        {"12abc", 12},
        {"0", 0},
        {"-5", -5},
        {"+7", 7},
        {"  \t42", 42},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-3", 0},
        {"4 5", 4},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"\xff"
         "9",
         0},
        {"9\xff", 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leadingNumber(c.word), c.expected) << '"' << c.word << '"';
        // Within 32 bits it must agree with the C library itself.
        EXPECT_EQ(leadingNumber(c.word), std::atoi(c.word)) << '"' << c.word << '"';
    }
}

TEST(LeadingNumber, SaturatesBeyondThirtyTwoBits) {
    struct Case {
        const char* word;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"2147483648", INT32_MAX},
        {"4294967297", INT32_MAX},  // would wrap to 1 if truncated to 32 bits
        {"99999999999999999999999999999999", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999999999999x", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.word), c.expected) << c.word;
}

TEST(SameWordIgnoringCase, ComparesWholeWordsWithoutRegardToCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"rand", "rand", true},     {"RAND", "rand", true},    {"End", "end", true},
        {"dElEtE", "delete", true}, {"random", "rand", false}, {"ran", "rand", false},
        {"ends", "end", false},     {"", "end", false},        {"", "", true},
        {"end ", "end", false},     {"[nd", "{nd", false},     {"\xc9nd", "\xe9nd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameWordIgnoringCase(c.a, c.b), c.same) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(sameWordIgnoringCase(c.b, c.a), c.same) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(TickCount, CountsTheMillisecondsThatPass) {
    const std::uint32_t before = tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint32_t passed = tickCount() - before;  // modular, like the counter
    EXPECT_GE(passed, 100u - TICK_LAG_MS);
    EXPECT_LT(passed, 10'000u);
}

TEST(RunOnStack, RunsTheBodyOnAStackOfTheRequestedSize) {
    std::size_t stackSize = 0;
    bool otherThread = false;
    const auto caller = std::this_thread::get_id();
    auto body = [&] {
        otherThread = std::this_thread::get_id() != caller;
        stackSize = runningStackBytes();
    };
    EXPECT_EQ(runOnStack(PROGRAM_STACK_BYTES, body), 0);
    EXPECT_EQ(otherThread, RUNS_ON_A_NEW_THREAD);
    EXPECT_GE(stackSize, PROGRAM_STACK_BYTES);
}

// Where the body runs on the calling thread, its reserve is the limit: up to
// it the body runs, one byte past it is refused.
TEST(RunOnStack, AsksNoMoreOfTheCallingThreadThanItsReserve) {
    if (RUNS_ON_A_NEW_THREAD) GTEST_SKIP() << "the body gets a new thread with the stack asked for";
    const std::size_t reserve = runningStackBytes();
    ASSERT_GE(reserve, PROGRAM_STACK_BYTES) << "the test executable is linked with the program's reserve";
    struct Case {
        std::size_t bytes;
        int rc;
    };
    for (const Case c : {Case{reserve, 0}, Case{reserve + 1, ENOMEM}}) {
        bool ran = false;
        auto body = [&] { ran = true; };
        EXPECT_EQ(runOnStack(c.bytes, body), c.rc) << c.bytes;
        EXPECT_EQ(ran, c.rc == 0) << c.bytes;
    }
}

// All of the address space but 64 KiB, which the program itself outgrows: no
// word size can give it (half of it, 2 GiB, a 32-bit process can have).
TEST(RunOnStack, ReportsAStackThatCannotBeHadWithoutRunningTheBody) {
    bool ran = false;
    auto body = [&] { ran = true; };
    const int rc = runOnStack(SIZE_MAX & ~std::size_t{0xFFFF}, body);
    EXPECT_NE(rc, 0) << std::strerror(rc);
    EXPECT_FALSE(ran);
}

TEST(RunOnStack, CarriesAnExceptionBackToTheCaller) {
    auto body = [] { throw std::runtime_error("from the worker"); };
    EXPECT_THROW(runOnStack(1u << 20, body), std::runtime_error);
}

}  // namespace
}  // namespace palbench::platform
