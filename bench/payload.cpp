#include "bench/payload.hpp"

namespace palbench {
namespace {

// The sample of the i-th size: its pieces from the first byte on, the rest
// zero. A text that would leave no zero byte, or a letter that stands for no
// piece, does not compile (the throw cannot be constant-evaluated).
template <std::size_t I>
constexpr PayloadAt<I> composed() {
    constexpr std::size_t N = PAYLOAD_SIZES[I].bytes;
    PayloadAt<I> record{};
    std::size_t at = 0;
    for (char letter : PAYLOAD_SIZES[I].pieces) {
        const std::string_view piece = payloadPiece(letter);
        if (piece.empty()) throw "PAYLOAD_SIZES: a letter that stands for no piece";
        for (char c : piece) {
            if (at + 1 >= N) throw "PAYLOAD_SIZES: a sample text that leaves no zero byte";
            record.text[at++] = c;
        }
    }
    return record;
}

template <std::size_t... Is>
constexpr PayloadTypesIn<std::tuple> composedAll(std::index_sequence<Is...>) {
    return {composed<Is>()...};
}

static_assert(PAYLOAD_SENTENCE.size() == 99 && PAYLOAD_DIGITS.size() == 10);

}  // namespace

// Constant-initialised: fixed before the entry point runs, never written.
constinit const PayloadTypesIn<std::tuple> SAMPLES = composedAll(std::make_index_sequence<PAYLOAD_TYPE_COUNT>{});

}  // namespace palbench
