#include "bench/payload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/expected_samples.hpp"

namespace palbench {
namespace {

template <std::size_t N>
std::string_view bytesOf(const PayloadRecord<N>& r) {
    return {r.text, N};
}

// Every sample, byte for byte: its characters, of their fixed length, then
// zero bytes up to the record's size; the sizes those of the expected table,
// in its order.
TEST(Samples, HoldTheirTextsThenZeroBytes) {
    std::vector<std::string_view> samples;
    forEachPayloadType([&]<class P>() { samples.push_back(bytesOf(sampleOf<P>())); });
    ASSERT_EQ(samples.size(), std::size(support::EXPECTED_SAMPLES));
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const support::ExpectedSample& expected = support::EXPECTED_SAMPLES[k];
        SCOPED_TRACE(expected.size);
        ASSERT_EQ(samples[k].size(), expected.size);
        EXPECT_EQ(samples[k].find('\0'), expected.length);
        EXPECT_EQ(samples[k], std::string(expected.characters) + std::string(expected.zeroBytes, '\0'));
    }
}

// Each type's sample is a record of its own: no two share a byte, so that a
// workload of one size cannot read another's.
TEST(Samples, SampleOfPicksTheRecordOfEachType) {
    std::vector<std::pair<const char*, const char*>> spans;
    forEachPayloadType([&]<class P>() {
        const P& sample = sampleOf<P>();
        spans.emplace_back(sample.text, sample.text + sizeof(P));
    });
    std::sort(spans.begin(), spans.end());
    for (std::size_t k = 1; k < spans.size(); ++k) EXPECT_LE(spans[k - 1].second, spans[k].first) << k;
}

}  // namespace
}  // namespace palbench
