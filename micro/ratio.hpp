#pragma once
// The ratio family: one iteration runs one batch of every container and the
// floors, each timed alone as in its own case, in an order that moves on by
// one place every iteration. A slowdown of the host then falls on every
// container of the iteration alike, and each container's ratio to the PAL,
// taken over the same iterations, keeps what the containers themselves cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "micro/containers.hpp"
#include "micro/floors.hpp"
#include "micro/harness.hpp"
#include "micro/moves.hpp"
#include "micro/reporters.hpp"

namespace palbench::micro {

// Every container of the list, then the three floors; index 0 is the PAL.
template <class P, class List = Containers<P>>
struct Round;

template <class P, class... Peers>
struct Round<P, TypeList<Peers...>> {
    static constexpr std::size_t PEERS = sizeof...(Peers);
    static constexpr std::size_t SIZE = PEERS + FLOORS<P>.size();
    static constexpr std::array<std::string_view, SIZE> NAMES = [] {
        std::array<std::string_view, SIZE> names{Peers::name...};
        for (std::size_t f = 0; f < FLOORS<P>.size(); ++f) names[PEERS + f] = FLOORS<P>[f].name;
        return names;
    }();
    static_assert(NAMES[0] == "pal", "the ratios are to the PAL");

    Batch b;
    Blocks* blocks;

    // The timed part of one batch of entry k.
    std::chrono::nanoseconds batch(std::size_t k) {
        std::byte* const storage = blocks->storage.data();
        if (k >= PEERS) return floorBatch(storage, FLOORS<P>[k - PEERS].shift, b, Collect::Off);
        std::chrono::nanoseconds t{0};
        std::size_t i = 0;
        ((i++ == k ? (void)(t = containerBatch<P, typename Peers::Home>(b, *blocks, Collect::Off)) : (void)0), ...);
        return t;
    }

    // One round from entry `first` on, adding each batch's time to timed[k];
    // returns the round's timed total.
    std::chrono::nanoseconds run(std::size_t first, std::array<std::chrono::nanoseconds, SIZE>& timed) {
        std::chrono::nanoseconds total{0};
        for (std::size_t j = 0; j < SIZE; ++j) {
            const std::size_t k = (first + j) % SIZE;
            const std::chrono::nanoseconds t = batch(k);
            timed[k] += t;
            total += t;
        }
        return total;
    }
};

// The counters of a ratio case: each entry's time per operation and its
// ratio to the PAL's.
template <class P>
std::vector<std::string> ratioCounters() {
    std::vector<std::string> names;
    for (std::string_view entry : Round<P>::NAMES) {
        names.push_back(std::string(entry) + std::string(NS_PER_OP_SUFFIX));
        names.push_back(std::string(entry) + std::string(OVER_PAL_SUFFIX));
    }
    return names;
}

// The median of the values (which it reorders).
inline double median(std::vector<double>& values) {
    if (values.empty()) return 0.0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    if (values.size() % 2 == 1) return *mid;
    return (*mid + *std::max_element(values.begin(), mid)) / 2;
}

// The case ratio/<op>/<order>/<bytes>. Its iteration time is the round's
// timed total. Its counters, per entry: <name>_ns_per_op, the median over the
// repetition's rounds of the entry's batch time, per operation, and
// <name>_over_pal, that median over the PAL's. A median of batches taken
// beside each other's does not move when the host stalls a few of them, as a
// sum would. Repetitions give the ratios' spread.
template <class P>
void ratioCase(benchmark::State& state, const Batch& b, Blocks& blocks) {
    constexpr std::size_t SIZE = Round<P>::SIZE;
    Round<P> round{b, &blocks};
    std::array<std::vector<double>, SIZE> perRound;  // ns of each batch, round by round
    for (auto& times : perRound) times.reserve(static_cast<std::size_t>(state.max_iterations));
    std::size_t first = 0;
    for (auto _ : state) {
        std::array<std::chrono::nanoseconds, SIZE> timed{};
        const std::chrono::nanoseconds total = round.run(first, timed);
        state.SetIterationTime(std::chrono::duration<double>(total).count());
        for (std::size_t k = 0; k < SIZE; ++k) perRound[k].push_back(static_cast<double>(timed[k].count()));
        first = (first + 1) % SIZE;
    }
    std::array<double, SIZE> medians{};
    for (std::size_t k = 0; k < SIZE; ++k) medians[k] = median(perRound[k]);
    for (std::size_t k = 0; k < SIZE; ++k) {
        const std::string name(Round<P>::NAMES[k]);
        state.counters[name + std::string(NS_PER_OP_SUFFIX)] = medians[k] / b.n;
        state.counters[name + std::string(OVER_PAL_SUFFIX)] = medians[0] > 0 ? medians[k] / medians[0] : 0.0;
    }
}

}  // namespace palbench::micro
