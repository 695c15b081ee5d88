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

using Payload77 = PayloadRecord<77>;
using Payload110 = PayloadRecord<110>;
using Payload210 = PayloadRecord<210>;
using Payload325 = PayloadRecord<325>;
using Payload435 = PayloadRecord<435>;
using Payload540 = PayloadRecord<540>;
using Payload650 = PayloadRecord<650>;
using Payload760 = PayloadRecord<760>;
using Payload870 = PayloadRecord<870>;

// A list of types, to be taken apart by a template over its pack.
template <class...>
struct TypeList {};

// f.template operator()<T>() for every type T of the list, in order.
template <class List, class F>
constexpr void forEachType(F&& f) {
    [&]<class... Ts>(TypeList<Ts...>) { (f.template operator()<Ts>(), ...); }(List{});
}

// The nine payload types in increasing size: the order of the workload table,
// of every run and of the report. List is any variadic template (TypeList, a
// test framework's type list).
template <template <class...> class List>
using PayloadTypesIn =
    List<Payload77, Payload110, Payload210, Payload325, Payload435, Payload540, Payload650, Payload760, Payload870>;
using PayloadTypes = PayloadTypesIn<TypeList>;

// f.template operator()<P>() for every payload type P, in order.
template <class F>
constexpr void forEachPayloadType(F&& f) {
    forEachType<PayloadTypes>(std::forward<F>(f));
}

inline constexpr std::size_t PAYLOAD_TYPE_COUNT = []<class... Ps>(TypeList<Ps...>) {
    static_assert(((sizeof(Ps) == sizeof(Ps::text) && alignof(Ps) == 1) && ...),
                  "a record is its text alone, so records in an array lie exactly their size apart");
    return sizeof...(Ps);
}(PayloadTypes{});

// Elements every workload inserts into or deletes from each container: the
// PAL's capacity for the largest record, 2,000,000 / 876.
inline constexpr std::int32_t SUPPORTED_NODES = 2283;

inline constexpr std::string_view PAYLOAD_SENTENCE =
    "hello world,i am really working hard on proving the efficiency of this list.What you think of this?";
inline constexpr std::string_view PAYLOAD_DIGITS = "1234567890";

// Defined out of line so that no workload can see, and fold, their bytes.
extern const Payload77 sample77;
extern const Payload110 sample110;
extern const Payload210 sample210;
extern const Payload325 sample325;
extern const Payload435 sample435;
extern const Payload540 sample540;
extern const Payload650 sample650;
extern const Payload760 sample760;
extern const Payload870 sample870;

// The sample of each payload type, looked up by type; the tuple's type is
// fixed by the type list, so a sample out of place does not compile.
template <class... Ps>
using SamplePointers = std::tuple<const Ps*...>;
inline constexpr PayloadTypesIn<SamplePointers> SAMPLES{&sample77,  &sample110, &sample210, &sample325, &sample435,
                                                        &sample540, &sample650, &sample760, &sample870};
template <class P>
const P& sampleOf() {
    return *std::get<const P*>(SAMPLES);
}

}  // namespace palbench
