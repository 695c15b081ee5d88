#include "bench/payload.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/expected_samples.hpp"

namespace palbench {
namespace {

template <std::size_t N>
std::string_view bytesOf(const PayloadRecord<N>& r) {
    return {r.text, N};
}

// Every sample, byte for byte: its characters, of their fixed length, then
// zero bytes up to the record's size.
TEST(Samples, HoldTheirTextsThenZeroBytes) {
    const std::string_view samples[] = {bytesOf(sample77),  bytesOf(sample110), bytesOf(sample210),
                                        bytesOf(sample325), bytesOf(sample435), bytesOf(sample540),
                                        bytesOf(sample650), bytesOf(sample760), bytesOf(sample870)};
    static_assert(std::size(samples) == std::size(support::EXPECTED_SAMPLES));
    for (std::size_t k = 0; k < std::size(samples); ++k) {
        const support::ExpectedSample& expected = support::EXPECTED_SAMPLES[k];
        SCOPED_TRACE(expected.size);
        ASSERT_EQ(samples[k].size(), expected.size);
        EXPECT_EQ(samples[k].find('\0'), expected.length);
        EXPECT_EQ(samples[k], std::string(expected.characters) + std::string(expected.zeroBytes, '\0'));
    }
}

TEST(Samples, SampleOfPicksTheRecordOfEachType) {
    EXPECT_EQ(&sampleOf<Payload77>(), &sample77);
    EXPECT_EQ(&sampleOf<Payload540>(), &sample540);
    EXPECT_EQ(&sampleOf<Payload870>(), &sample870);
}

}  // namespace
}  // namespace palbench
