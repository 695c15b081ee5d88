#pragma once
// The payload records the containers store, and one read-only sample of each.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

namespace palbench {

// A plain record of exactly N bytes with alignment 1, so that records in an
// array lie N bytes apart and a copy is a block copy of N bytes.
template <std::size_t N>
struct PayloadRecord {
    char text[N];
};

inline constexpr std::string_view PAYLOAD_SENTENCE =
    "hello world,i am really working hard on proving the efficiency of this list.What you think of this?";
inline constexpr std::string_view PAYLOAD_DIGITS = "1234567890";
inline constexpr std::string_view PAYLOAD_SHORT_TEXT =
    "hello world,i am really hello world,i am really 1234567123456478901234567890";

// A record size and its sample's text: pieces laid end to end from the first
// byte, the rest of the record zero. Each piece is one letter: 'S' the
// sentence, 's' the sentence without its closing mark, 'D' the digits, 'h'
// the short text.
struct PayloadSize {
    std::size_t bytes;
    std::string_view pieces;
};

// Every record size both programs measure, in increasing size (the order of
// the workload table, of every run and of the report), with its sample's
// text: the one place a size is added, removed or changed. A sample text
// must leave its record's last byte zero, and a record must leave the PAL
// room for SUPPORTED_NODES nodes (872 bytes at most); both are checked when
// the programs compile.
// clang-format off
inline constexpr PayloadSize PAYLOAD_SIZES[] = {
    {77, "h"},
    {110, "SD"},
    {210, "SDS"},
    {325, "SDSDS"},
    {435, "SDSDSDS"},
    {540, "SDSDSDSDs"},
    {650, "SDSDSDSDSDS"},
    {760, "SDSDSDSDSDSDS"},
    {870, "SDSDSDSDSSDSDSD"},
};
// clang-format on
inline constexpr std::size_t PAYLOAD_TYPE_COUNT = std::size(PAYLOAD_SIZES);
static_assert(
    [] {
        for (std::size_t i = 1; i < PAYLOAD_TYPE_COUNT; ++i)
            if (PAYLOAD_SIZES[i - 1].bytes >= PAYLOAD_SIZES[i].bytes) return false;
        return true;
    }(),
    "PAYLOAD_SIZES: in increasing size, each once");

// The piece a letter of PayloadSize::pieces stands for; empty for a letter
// that stands for none.
constexpr std::string_view payloadPiece(char letter) {
    switch (letter) {
        case 'S': return PAYLOAD_SENTENCE;
        case 's': return PAYLOAD_SENTENCE.substr(0, PAYLOAD_SENTENCE.size() - 1);
        case 'D': return PAYLOAD_DIGITS;
        case 'h': return PAYLOAD_SHORT_TEXT;
        default: return {};
    }
}

// The record type of the i-th size.
template <std::size_t I>
using PayloadAt = PayloadRecord<PAYLOAD_SIZES[I].bytes>;
using SmallestPayload = PayloadAt<0>;
using LargestPayload = PayloadAt<PAYLOAD_TYPE_COUNT - 1>;

// A list of types, to be taken apart by a template over its pack.
template <class...>
struct TypeList {};

// f.template operator()<T>() for every type T of the list, in order.
template <class List, class F>
constexpr void forEachType(F&& f) {
    [&]<class... Ts>(TypeList<Ts...>) { (f.template operator()<Ts>(), ...); }(List{});
}

template <template <class...> class List, class Indices>
struct PayloadTypesOf;
template <template <class...> class List, std::size_t... Is>
struct PayloadTypesOf<List, std::index_sequence<Is...>> {
    using type = List<PayloadAt<Is>...>;
};

// The payload types in increasing size. List is any variadic template
// (TypeList, a test framework's type list, std::tuple).
template <template <class...> class List>
using PayloadTypesIn = typename PayloadTypesOf<List, std::make_index_sequence<PAYLOAD_TYPE_COUNT>>::type;
using PayloadTypes = PayloadTypesIn<TypeList>;

// f.template operator()<P>() for every payload type P, in order.
template <class F>
constexpr void forEachPayloadType(F&& f) {
    forEachType<PayloadTypes>(std::forward<F>(f));
}

static_assert(
    []<class... Ps>(TypeList<Ps...>) {
        return ((sizeof(Ps) == sizeof(Ps::text) && alignof(Ps) == 1) && ...);
    }(PayloadTypes{}),
    "a record is its text alone, so records in an array lie exactly their size apart");

// Elements every workload inserts into or deletes from each container: the
// PAL's capacity for the largest record, 2,000,000 / 876.
inline constexpr std::int32_t SUPPORTED_NODES = 2283;

// One sample of every payload type, defined out of line so that no workload
// can see, and fold, their bytes.
extern const PayloadTypesIn<std::tuple> SAMPLES;

// The sample of payload type P.
template <class P>
const P& sampleOf() {
    return std::get<P>(SAMPLES);
}

}  // namespace palbench
