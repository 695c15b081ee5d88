#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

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

TEST(LeadingNumber, ReadsTheLeadingDecimalNumberAsAtoiDoes) {
    struct Case {
        const char* word;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"3", 3},         {"12abc", 12},   {"0", 0},           {"-5", -5},          {"+7", 7},
        {"  \t42", 42},   {"abc", 0},      {"", 0},            {"-", 0},            {"+-3", 0},
        {"4 5", 4},       {"007", 7},      {"2147483647", INT32_MAX},           {"-2147483648", INT32_MIN},
        {"\xff" "9", 0},  {"9\xff", 9},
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
        {"rand", "rand", true},     {"RAND", "rand", true},  {"End", "end", true},     {"dElEtE", "delete", true},
        {"random", "rand", false},  {"ran", "rand", false},  {"ends", "end", false},   {"", "end", false},
        {"", "", true},             {"end ", "end", false},  {"[nd", "{nd", false},    {"\xc9nd", "\xe9nd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameWordIgnoringCase(c.a, c.b), c.same) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(sameWordIgnoringCase(c.b, c.a), c.same) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(TickCount, CountsMillisecondsOfTheMonotonicClock) {
    const std::uint32_t before = tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint32_t passed = tickCount() - before;  // modular, like the counter
    EXPECT_GE(passed, 29u);
    EXPECT_LT(passed, 10'000u);
}

TEST(RunOnStack, RunsTheBodyOnAStackOfTheRequestedSize) {
    constexpr std::size_t bytes = 16u << 20;
    std::size_t stackSize = 0;
    bool otherThread = false;
    const auto caller = std::this_thread::get_id();
    auto body = [&] {
        otherThread = std::this_thread::get_id() != caller;
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        ASSERT_EQ(pthread_attr_getstacksize(&attr, &stackSize), 0);
        pthread_attr_destroy(&attr);
    };
    EXPECT_EQ(runOnStack(bytes, body), 0);
    EXPECT_TRUE(otherThread);
    EXPECT_GE(stackSize, bytes);
}

TEST(RunOnStack, ReportsAStackThatCannotBeHadWithoutRunningTheBody) {
    bool ran = false;
    auto body = [&] { ran = true; };
    const int rc = runOnStack(SIZE_MAX / 2, body);
    EXPECT_NE(rc, 0) << std::strerror(rc);
    EXPECT_FALSE(ran);
}

TEST(RunOnStack, CarriesAnExceptionBackToTheCaller) {
    auto body = [] { throw std::runtime_error("from the worker"); };
    EXPECT_THROW(runOnStack(1u << 20, body), std::runtime_error);
}

}  // namespace
}  // namespace palbench::platform
