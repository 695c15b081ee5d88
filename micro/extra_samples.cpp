#include <cstddef>
#include <string_view>

#include "micro/payloads.hpp"

namespace palbench::micro {
namespace {

// The workloads' sentence and digits over and over, up to the last byte,
// which stays zero as every sample's last byte does.
template <std::size_t N>
constexpr PayloadRecord<N> composed() {
    constexpr std::string_view pieces[] = {PAYLOAD_SENTENCE, PAYLOAD_DIGITS};
    PayloadRecord<N> record{};
    std::size_t at = 0;
    for (std::size_t piece = 0; at + 1 < N; piece = 1 - piece)
        for (char c : pieces[piece])
            if (at + 1 < N) record.text[at++] = c;
    return record;
}

template <std::size_t... Ns>
constexpr std::tuple<PayloadRecord<Ns>...> samplesOf(SizeList<Ns...>) {
    return {composed<Ns>()...};
}

}  // namespace

constinit const typename Extras<ExtraSizes>::Samples EXTRA_SAMPLES = samplesOf(ExtraSizes{});

}  // namespace palbench::micro
