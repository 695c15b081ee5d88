#pragma once
// The ratio family: one iteration (a round) runs one batch of every
// container and the floors, each warm and timed alone as in its own case, in
// an order shuffled anew every round from a fixed seed. A slowdown of the
// host then falls on every container of the round alike, and each
// container's ratio to the PAL, taken over the same rounds, keeps what the
// containers themselves cost. A shuffle, not a rotation: rotated, each entry
// nearly always follows the same one, whose traces in the caches and the
// heap it then always meets.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "micro/budget.hpp"
#include "micro/containers.hpp"
#include "micro/floors.hpp"
#include "micro/harness.hpp"
#include "micro/moves.hpp"

namespace palbench::micro {

// Every container of the list, then the floors; index 0 is the PAL. A batch
// at the end has no floors (see hasFloors): its rounds run the containers
// alone, the first PEERS entries. Of those, the ones in the running at the
// batch's count (budget.hpp) run each round.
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
    // What each entry holds at most, and how it pays for a position.
    static constexpr std::array<std::int32_t, SIZE> CAPACITIES = [] {
        std::array<std::int32_t, SIZE> capacities{Peers::Home::CAPACITY...};
        for (std::size_t f = 0; f < FLOORS<P>.size(); ++f) capacities[PEERS + f] = floorCapacity(FLOORS<P>[f]);
        return capacities;
    }();
    static constexpr std::array<Cost, SIZE> COSTS = [] {
        std::array<Cost, SIZE> costs{Peers::cost...};
        for (std::size_t f = 0; f < FLOORS<P>.size(); ++f) costs[PEERS + f] = FLOORS<P>[f].cost;
        return costs;
    }();

    Batch b;
    Blocks* blocks;
    // Every entry running until stand() says otherwise.
    std::array<Standing, SIZE> standing{};

    using Order = std::array<std::size_t, SIZE>;

    // How many entries take part in a batch in this order.
    static constexpr std::size_t entries(palbench::Order order) { return hasFloors(order) ? SIZE : PEERS; }

    // The timed part of one batch of entry k, of the batch `at`.
    std::chrono::nanoseconds batch(std::size_t k, Collect collect, const Batch& at) {
        std::byte* const storage = blocks->storage.data();
        if (k >= PEERS) return floorBatch(storage, blocks->samples.bytesOf<P>(), FLOORS<P>[k - PEERS], at, collect);
        std::chrono::nanoseconds t{0};
        std::size_t i = 0;
        ((i++ == k ? (void)(t = containerBatch<P, typename Peers::Home>(at, *blocks, collect)) : (void)0), ...);
        return t;
    }
    std::chrono::nanoseconds batch(std::size_t k, Collect collect) { return batch(k, collect, b); }

    // Sets every entry's standing at the batch's count: by its capacity, and
    // where probe says so, by its batch projected from warm batches of its
    // first operations. Listing runs nothing, and leaves the budget aside.
    void stand(bool probe) {
        std::array<double, SIZE> projected{};
        for (std::size_t k = 0; probe && k < entries(b.order); ++k) {
            if (b.n > CAPACITIES[k]) continue;
            const auto seconds = [&](std::int32_t m) {
                const Batch first{b.operation, b.order, m};
                const auto t = warmBatch([&](Collect c) { return batch(k, c, first); }, Collect::Off);
                return std::chrono::duration<double>(t).count();
            };
            projected[k] = projectedSeconds(seconds, COSTS[k], b, sizeof(P));
        }
        standing = standings(b.n, CAPACITIES, projected, PEERS, entries(b.order));
    }

    bool runs(std::size_t k) const { return k < entries(b.order) && standing[k].kind == Standing::Running; }

    // How many entries run each round.
    std::size_t running() const {
        std::size_t count = 0;
        for (std::size_t k = 0; k < SIZE; ++k) count += runs(k);
        return count;
    }

    // One round of the first running() entries of the order given, each
    // entry's batch warm (see warmBatch), adding each batch's time to
    // timed[k]; returns the round's timed total.
    std::chrono::nanoseconds run(const Order& order, std::array<std::chrono::nanoseconds, SIZE>& timed) {
        std::chrono::nanoseconds total{0};
        for (std::size_t i = 0; i < running(); ++i) {
            const std::size_t k = order[i];
            const std::chrono::nanoseconds t = warmBatch([&](Collect c) { return batch(k, c); }, Collect::Off);
            timed[k] += t;
            total += t;
        }
        return total;
    }

    // The entries in the list's order, the running ones first: the first
    // running() of them are the ones a round runs.
    Order listOrder() const {
        Order order{};
        std::size_t i = 0;
        for (std::size_t k = 0; k < SIZE; ++k)
            if (runs(k)) order[i++] = k;
        for (std::size_t k = 0; k < SIZE; ++k)
            if (!runs(k)) order[i++] = k;
        return order;
    }
};

// The rounds' orders come from a generator of their own, seeded the same in
// every case, so that the positions the batches draw (from the C library's
// generator, seeded before every batch) are untouched, and every run of a
// case meets the same sequence of orders.
inline constexpr std::uint32_t ROUND_ORDER_SEED = 20'240'601;

// The order of the next round: the round's first `entries` places shuffled
// anew, the PAL's among them, so that no entry keeps a place or a
// neighbour; the places past them (the floors, in an order without them)
// stay as they are.
template <std::size_t SIZE>
void shuffleRound(std::array<std::size_t, SIZE>& order, std::size_t entries, std::mt19937& shuffler) {
    std::shuffle(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(entries), shuffler);
}

// The counters of a ratio case, names and values: the operations in a
// batch (ops), then for each entry that takes part in the batch's order,
// by its standing: running, its time per operation (medians[k], its median
// batch, over ops operations), its ratio to the PAL's (overPal[k]) where
// the PAL runs, and what its batch moves (moves.hpp); out by its capacity,
// that capacity; out by the budget, what it would move. Every entry whose
// batch was projected (budget.hpp) also has the time per operation its
// batch projects: beside the time measured, how far a projection can miss.
// Their one list: registration takes the names before anything has run
// (ratioCounters).
template <class P>
std::vector<std::pair<std::string, double>> ratioCounterValues(const Round<P>& round,
                                                               const std::array<double, Round<P>::SIZE>& medians,
                                                               const std::array<double, Round<P>::SIZE>& overPal,
                                                               double ops) {
    std::vector<std::pair<std::string, double>> counters{{std::string(OPS_PER_BATCH), ops}};
    const bool palRuns = round.runs(0);
    for (std::size_t k = 0; k < Round<P>::entries(round.b.order); ++k) {
        const std::string entry(Round<P>::NAMES[k]);
        const Standing& standing = round.standing[k];
        if (standing.kind == Standing::OverCapacity) {
            counters.emplace_back(entry + std::string(CAPACITY_SUFFIX), standing.capacity);
            continue;
        }
        if (standing.kind == Standing::Running) {
            counters.emplace_back(entry + std::string(NS_PER_OP_SUFFIX), medians[k] / ops);
            if (palRuns) counters.emplace_back(entry + std::string(OVER_PAL_SUFFIX), overPal[k]);
        }
        if (standing.projected > 0)
            counters.emplace_back(entry + std::string(PROJECTED_SUFFIX), standing.projected * 1e9 / ops);
        counters.emplace_back(entry + "_" + std::string(counterName(Round<P>::COSTS[k])),
                              batchCost(Round<P>::COSTS[k], round.b, sizeof(P)));
    }
    return counters;
}

template <class P>
std::vector<std::string> ratioCounters(const Round<P>& round) {
    std::vector<std::string> names;
    for (auto& counter : ratioCounterValues<P>(round, {}, {}, 1)) names.push_back(std::move(counter.first));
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

// For each of the first `entries` series, the median over the rounds of its
// value over the first series' value of the same round (0 where that is 0,
// and for a series of other rounds than the first's: an entry out of the
// running has none).
template <std::size_t SIZE>
std::array<double, SIZE> medianRatiosToFirst(const std::array<std::vector<double>, SIZE>& perRound,
                                             std::size_t entries) {
    std::array<double, SIZE> ratiosToFirst{};
    std::vector<double> ratios(perRound[0].size());
    for (std::size_t k = 0; k < entries; ++k) {
        if (perRound[k].size() != ratios.size()) continue;
        for (std::size_t r = 0; r < ratios.size(); ++r)
            ratios[r] = perRound[0][r] > 0 ? perRound[k][r] / perRound[0][r] : 0.0;
        ratiosToFirst[k] = median(ratios);
    }
    return ratiosToFirst;
}

// The case ratio/<op>/<order>/<bytes> (at SUPPORTED_NODES elements) or
// ratio/<op>/<order>/<bytes>/n:<n>, of the round given, its standings set.
// Its iteration time is the round's timed total. Its counters
// (ratioCounterValues): ops_per_batch, as a single case's, and per entry
// running: <name>_ns_per_op, the median over the repetition's rounds of the
// entry's batch time, per operation, and <name>_over_pal, the median over
// the rounds of the entry's batch over the PAL's batch of the same round. A
// median does not move when the host stalls a few batches, as a sum would;
// and a ratio taken within a round keeps out what the host does to both
// batches of the round, where a ratio of the two medians keeps each median's
// own drift. Repetitions give the ratios' spread.
template <class P>
void ratioCase(benchmark::State& state, Round<P> round) {
    constexpr std::size_t SIZE = Round<P>::SIZE;
    const std::size_t entries = Round<P>::entries(round.b.order);
    std::array<std::vector<double>, SIZE> perRound;  // ns of each batch, round by round
    for (std::size_t k = 0; k < SIZE; ++k)
        if (round.runs(k)) perRound[k].reserve(static_cast<std::size_t>(state.max_iterations));
    std::mt19937 shuffler(ROUND_ORDER_SEED);
    typename Round<P>::Order order = round.listOrder();
    const std::size_t running = round.running();
    for (auto _ : state) {
        shuffleRound(order, running, shuffler);
        std::array<std::chrono::nanoseconds, SIZE> timed{};
        const std::chrono::nanoseconds total = round.run(order, timed);
        state.SetIterationTime(std::chrono::duration<double>(total).count());
        for (std::size_t k = 0; k < SIZE; ++k)
            if (round.runs(k)) perRound[k].push_back(static_cast<double>(timed[k].count()));
    }
    const std::array<double, SIZE> overPal = medianRatiosToFirst(perRound, entries);
    std::array<double, SIZE> medians{};
    for (std::size_t k = 0; k < entries; ++k) medians[k] = median(perRound[k]);  // reorders perRound[k]
    for (auto& [name, value] : ratioCounterValues<P>(round, medians, overPal, round.b.n)) state.counters[name] = value;
}

}  // namespace palbench::micro
