#pragma once
// The payload records the containers store, and one read-only sample of each.

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The nine payload types in increasing size: the order of the workload table,
// of every run and of the report. List is any variadic template (std::tuple,
// a test framework's type list).
template <template <class...> class List>
using PayloadTypesIn =
    List<Payload77, Payload110, Payload210, Payload325, Payload435, Payload540, Payload650, Payload760, Payload870>;

inline constexpr std::size_t PAYLOAD_TYPE_COUNT = 9;

template <std::size_t N>
constexpr bool isExactRecord = sizeof(PayloadRecord<N>) == N && alignof(PayloadRecord<N>) == 1;
static_assert(isExactRecord<77> && isExactRecord<110> && isExactRecord<210> && isExactRecord<325> &&
              isExactRecord<435> && isExactRecord<540> && isExactRecord<650> && isExactRecord<760> &&
              isExactRecord<870>);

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

template <class P>
const P& sampleOf();
template <> inline const Payload77& sampleOf<Payload77>() { return sample77; }
template <> inline const Payload110& sampleOf<Payload110>() { return sample110; }
template <> inline const Payload210& sampleOf<Payload210>() { return sample210; }
template <> inline const Payload325& sampleOf<Payload325>() { return sample325; }
template <> inline const Payload435& sampleOf<Payload435>() { return sample435; }
template <> inline const Payload540& sampleOf<Payload540>() { return sample540; }
template <> inline const Payload650& sampleOf<Payload650>() { return sample650; }
template <> inline const Payload760& sampleOf<Payload760>() { return sample760; }
template <> inline const Payload870& sampleOf<Payload870>() { return sample870; }

}  // namespace palbench
