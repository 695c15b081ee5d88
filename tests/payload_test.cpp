#include "bench/payload.hpp"

#include <gtest/gtest.h>

#include <string>

namespace palbench {
namespace {

const std::string S(PAYLOAD_SENTENCE);
const std::string D(PAYLOAD_DIGITS);

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

template <std::size_t N>
std::string bytesOf(const PayloadRecord<N>& r) {
    return std::string(r.text, N);
}

// Every sample: its characters, then zero bytes up to its size.
TEST(Samples, HoldTheirTextsThenZeroBytes) {
    struct Case {
        std::string bytes;
        std::string characters;
        std::size_t zeros;
    };
    const Case cases[] = {
        {bytesOf(sample77), "hello world,i am really hello world,i am really 1234567123456478901234567890", 1},
        {bytesOf(sample110), S + D, 1},
        {bytesOf(sample210), S + D + S, 2},
        {bytesOf(sample325), repeat(S + D, 2) + S, 8},
        {bytesOf(sample435), repeat(S + D, 3) + S, 9},
        {bytesOf(sample540), repeat(S + D, 4) + S.substr(0, 98), 6},
        {bytesOf(sample650), repeat(S + D, 5) + S, 6},
        {bytesOf(sample760), repeat(S + D, 6) + S, 7},
        {bytesOf(sample870), repeat(S + D, 4) + S + repeat(S + D, 3), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(c.bytes, c.characters + std::string(c.zeros, '\0'));
    }
}

TEST(Samples, MatchTheFixedLengthsAndSeams) {
    EXPECT_EQ(PAYLOAD_SENTENCE.size(), 99u);
    EXPECT_EQ(PAYLOAD_DIGITS, "1234567890");
    EXPECT_EQ(std::string(sample77.text).size(), 76u);
    EXPECT_EQ(std::string(sample77.text).substr(48), "1234567123456478901234567890");
    // sample540 ends without the question mark.
    const std::string t540(sample540.text);
    EXPECT_EQ(t540.size(), 534u);
    EXPECT_EQ(t540.substr(t540.size() - 22), "What you think of this");
    // sample870: the fifth and sixth sentences meet with no digits between.
    const std::string t870(sample870.text);
    EXPECT_EQ(t870.size(), 862u);
    EXPECT_EQ(t870.substr(4 * 109 + 99 - 5, 10), "this?hello");
    EXPECT_EQ(t870.substr(t870.size() - 18), "of this?1234567890");
}

TEST(Samples, SampleOfPicksTheRecordOfEachType) {
    EXPECT_EQ(&sampleOf<Payload77>(), &sample77);
    EXPECT_EQ(&sampleOf<Payload540>(), &sample540);
    EXPECT_EQ(&sampleOf<Payload870>(), &sample870);
}

}  // namespace
}  // namespace palbench
