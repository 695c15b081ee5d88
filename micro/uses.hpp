#pragma once
// The rest of a container's life, past filling and emptying it: each case
// builds a fresh container untimed, as a script says (scripts.hpp), and
// times one use of it:
//   traverse/<shape>/...  reading every element's key in sequence order;
//   access/rand/...       reading the keys at SUPPORTED_NODES seeded random
//                         positions of a full container (a list walks);
//   mix/<mix>/...         replaying a mix of insertions, erasures and
//                         traversals.
// One iteration is one such batch, warm and timed alone as every batch is
// (harness.hpp). The keys read are summed, and the sum escapes inside the
// timed region: no read can be dropped.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "micro/harness.hpp"
#include "micro/memory.hpp"
#include "micro/moves.hpp"
#include "micro/reads.hpp"
#include "micro/scripts.hpp"

namespace palbench::micro {

// The counters of these cases, their values' one list (their names are in
// counters.hpp). Every case has the time per operation (an element visited,
// a read, an edit) and the operations in a batch; a traversal adds what its
// container holds (memory.hpp), the bytes per element over the elements it
// holds; an access to a list adds the nodes its walks step, a batch's total.

using Counters = std::vector<std::pair<std::string, double>>;

inline Counters useCounterValues(double nsPerOp, double opsPerBatch) {
    return {{std::string(NS_PER_OP), nsPerOp}, {std::string(OPS_PER_BATCH), opsPerBatch}};
}

inline Counters traverseCounterValues(double nsPerOp, const Footprint& held) {
    Counters counters = useCounterValues(nsPerOp, held.elements);
    counters.emplace_back(ALLOCATED_BYTES, static_cast<double>(held.allocated));
    counters.emplace_back(OBJECT_BYTES, static_cast<double>(held.object));
    counters.emplace_back(BYTES_PER_ELEMENT, held.perElement());
    return counters;
}

template <class Home>
using ContainerOf = std::remove_reference_t<decltype(*std::declval<Home&>())>;

template <class Home>
Counters accessCounterValues(double nsPerOp, const std::vector<std::int32_t>& positions) {
    Counters counters = useCounterValues(nsPerOp, static_cast<double>(positions.size()));
    if constexpr (LinkedList<ContainerOf<Home>>) {
        double steps = 0;
        for (std::int32_t position : positions) steps += position;
        counters.emplace_back(counterName(Cost::NodesWalked), steps);
    }
    return counters;
}

inline std::vector<std::string> namesOf(const Counters& counters) {
    std::vector<std::string> names;
    for (const auto& counter : counters) names.push_back(counter.first);
    return names;
}

inline void setCounters(benchmark::State& state, const Counters& counters) {
    for (const auto& [name, value] : counters) state.counters[name] = value;
}

inline double nsPerOp(const benchmark::State& state, std::chrono::nanoseconds timed, std::int64_t opsPerBatch) {
    const double operations = static_cast<double>(state.iterations()) * static_cast<double>(opsPerBatch);
    return operations > 0 ? static_cast<double>(timed.count()) / operations : 0.0;
}

// --- The batches ----------------------------------------------------------------

template <class P, class Home>
std::chrono::nanoseconds traverseBatch(const Script& shape, Blocks& blocks, Collect collect) {
    Home home(blocks);
    auto& container = *home;
    build(container, blocks.samples.of<P>(), shape);
    return timeBatch(container, collect, [&] {
        Key sum = 0;
        forEachKey(std::as_const(container), [&sum](Key key) { sum += key; });
        benchmark::DoNotOptimize(sum);
    });
}

template <class P, class Home>
std::chrono::nanoseconds accessBatch(const std::vector<std::int32_t>& positions, Blocks& blocks, Collect collect) {
    Home home(blocks);
    auto& container = *home;
    fill(container, blocks.samples.of<P>(), SUPPORTED_NODES);
    return timeBatch(container, collect, [&] {
        Key sum = 0;
        for (std::int32_t position : positions) sum += keyAtPosition(std::as_const(container), position);
        benchmark::DoNotOptimize(sum);
    });
}

template <class P, class Home>
std::chrono::nanoseconds mixBatch(const Script& mix, Blocks& blocks, Collect collect) {
    const P& record = blocks.samples.of<P>();
    Home home(blocks);
    auto& container = *home;
    fill(container, record, mix.start);
    return timeBatch(container, collect, [&] {
        Key sum = replay(container, mix.steps, [&record](std::size_t) -> const P& { return record; });
        benchmark::DoNotOptimize(sum);
    });
}

// --- The cases ------------------------------------------------------------------

template <class P, class Home>
void traverseCase(benchmark::State& state, const Script& shape, Blocks& blocks) {
    const std::chrono::nanoseconds timed =
        iterate(state, [&](Collect collect) { return traverseBatch<P, Home>(shape, blocks, collect); });
    const Footprint held = footprint<P, Home>(shape, blocks);
    setCounters(state, traverseCounterValues(nsPerOp(state, timed, held.elements), held));
}

template <class P, class Home>
void accessCase(benchmark::State& state, const std::vector<std::int32_t>& positions, Blocks& blocks) {
    const std::chrono::nanoseconds timed =
        iterate(state, [&](Collect collect) { return accessBatch<P, Home>(positions, blocks, collect); });
    const auto reads = static_cast<std::int64_t>(positions.size());
    setCounters(state, accessCounterValues<Home>(nsPerOp(state, timed, reads), positions));
}

template <class P, class Home>
void mixCase(benchmark::State& state, const Script& mix, Blocks& blocks) {
    const std::chrono::nanoseconds timed =
        iterate(state, [&](Collect collect) { return mixBatch<P, Home>(mix, blocks, collect); });
    setCounters(state, useCounterValues(nsPerOp(state, timed, mix.operations()), mix.operations()));
}

}  // namespace palbench::micro
