#pragma once
// The records palbench_micro measures: the workloads' nine payload types,
// then the sizes the build adds (PALBENCH_MICRO_EXTRA_SIZES, a comma-separated
// list of byte counts; micro/CMakeLists.txt sets it from the CMake option of
// the same name). Every extra size is checked here, at compile time: at
// least a key's 8 bytes, no more than the PAL holds SUPPORTED_NODES of, and
// none given twice or already among the nine.

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "bench/payload.hpp"
#include "bench/phases.hpp"
#include "pal/pal.hpp"

#ifndef PALBENCH_MICRO_EXTRA_SIZES
#define PALBENCH_MICRO_EXTRA_SIZES
#endif

namespace palbench::micro {

template <std::size_t... Ns>
struct SizeList {};

// What every record is read by: its first 8 bytes (reads.hpp).
inline constexpr std::size_t KEY_BYTES = 8;

// The cache line the layout's reasoning counts in: the lines a batch touches
// (floors.hpp) and the tools' tables of the lines the links take.
inline constexpr std::size_t CACHE_LINE_BYTES = 64;

// The largest record of which the PAL's arena holds SUPPORTED_NODES.
inline constexpr std::size_t LARGEST_RECORD = [] {
    std::size_t bytes = 0;
    // A node is the record rounded up to 4 bytes, then a 4-byte link.
    while ((bytes + 1 + 3) / 4 * 4 + 4 <= static_cast<std::size_t>(ARENA_BYTES / SUPPORTED_NODES)) ++bytes;
    return bytes;
}();
static_assert(FITS_SUPPORTED_NODES<PayloadRecord<LARGEST_RECORD>>);
static_assert(!FITS_SUPPORTED_NODES<PayloadRecord<LARGEST_RECORD + 1>>);

template <class P, class List>
inline constexpr bool IN_LIST = []<class... Ps>(TypeList<Ps...>) { return (std::is_same_v<P, Ps> || ...); }(List{});

// One extra size, checked: a failing assertion names N in its instantiation.
template <std::size_t N>
struct ExtraSize {
    static_assert(N >= KEY_BYTES, "PALBENCH_MICRO_EXTRA_SIZES: a record holds at least its 8-byte key");
    static_assert(FITS_SUPPORTED_NODES<PayloadRecord<N>>,
                  "PALBENCH_MICRO_EXTRA_SIZES: a record larger than 872 bytes leaves the PAL fewer than 2,283 nodes");
    static_assert(!IN_LIST<PayloadRecord<N>, PayloadTypes>,
                  "PALBENCH_MICRO_EXTRA_SIZES: the size is one of the nine measured anyway");
    using type = PayloadRecord<N>;
};

template <class Sizes>
struct Extras;

template <std::size_t... Ns>
struct Extras<SizeList<Ns...>> {
    static_assert(
        [] {
            constexpr std::size_t sizes[] = {0, Ns...};
            for (std::size_t i = 1; i < sizeof sizes / sizeof *sizes; ++i)
                for (std::size_t j = 1; j < i; ++j)
                    if (sizes[i] == sizes[j]) return false;
            return true;
        }(),
        "PALBENCH_MICRO_EXTRA_SIZES: a size is given twice");
    using Types = TypeList<typename ExtraSize<Ns>::type...>;
    using Samples = std::tuple<PayloadRecord<Ns>...>;
};

using ExtraSizes = SizeList<PALBENCH_MICRO_EXTRA_SIZES>;
using ExtraPayloads = typename Extras<ExtraSizes>::Types;

// One sample record of each extra size, defined out of line (extra_samples.cpp)
// as the workloads' samples are, so that no case can fold its bytes.
extern const typename Extras<ExtraSizes>::Samples EXTRA_SAMPLES;

template <class... As, class... Bs>
constexpr TypeList<As..., Bs...> joinedLists(TypeList<As...>, TypeList<Bs...>) {
    return {};
}

// Every payload type of the harness: the nine in increasing size, then the
// extra sizes in the order given.
using MicroPayloads = decltype(joinedLists(PayloadTypes{}, ExtraPayloads{}));

template <class F>
constexpr void forEachMicroPayload(F&& f) {
    forEachType<MicroPayloads>(std::forward<F>(f));
}

// The largest element count the harness takes (--palbench_count): the most
// a PAL of any of its record sizes holds. A larger count would leave the
// PAL out of every case.
inline constexpr std::int32_t MOST_COUNT = [] {
    std::int32_t most = 0;
    forEachMicroPayload([&]<class P>() { most = PAL<P>::CAPACITY > most ? PAL<P>::CAPACITY : most; });
    return most;
}();

// The sample record every case stores for payload type P.
template <class P>
const P& recordOf() {
    static_assert(IN_LIST<P, MicroPayloads>, "not a payload type of the harness");
    if constexpr (IN_LIST<P, PayloadTypes>)
        return sampleOf<P>();
    else
        return std::get<P>(EXTRA_SAMPLES);
}

}  // namespace palbench::micro
