// palbench_micro: the workloads' phase loops under Google Benchmark, one batch
// of SUPPORTED_NODES operations per iteration, for the PAL, the standard
// containers, Boost's nearest relatives and two floors.
//
// Names: <operation>/<order>/<container>/<payload bytes> for the batches of
// SUPPORTED_NODES, sweep/insert_<order>/<container>/<payload bytes>/n:<n> for
// the sweep over the element count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "micro/harness.hpp"

#if PALBENCH_MICRO_STABLE_VECTOR
#include <boost/container/stable_vector.hpp>
#endif
#if PALBENCH_MICRO_DEVECTOR
#include <boost/container/devector.hpp>
#endif

namespace palbench::micro {
namespace {

#if defined(__OPTIMIZE__) && defined(NDEBUG)
constexpr bool OPTIMISED_BUILD = true;
#else
constexpr bool OPTIMISED_BUILD = false;
#endif

template <class...>
struct TypeList {};

constexpr const char* operationName(Operation op) { return op == Operation::Insert ? "insert" : "delete"; }

constexpr const char* orderName(Order order) {
    switch (order) {
        case Order::Start: return "start";
        case Order::End: return "end";
        default: return "rand";
    }
}

constexpr Operation OPERATIONS[] = {Operation::Insert, Operation::Delete};
constexpr Order ORDERS[] = {Order::Start, Order::Random, Order::End};
constexpr Order SWEEP_ORDERS[] = {Order::Start, Order::Random};

// Element counts of the sweep: 64 doubling up to the PAL's capacity for the
// payload, with SUPPORTED_NODES and the capacity itself.
std::vector<std::int64_t> sweepSizes(std::int32_t capacity) {
    std::vector<std::int64_t> sizes;
    for (std::int64_t n = 64; n < capacity; n *= 2) sizes.push_back(n);
    if (SUPPORTED_NODES < capacity) sizes.push_back(SUPPORTED_NODES);
    sizes.push_back(capacity);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

template <class Container>
Container fresh() {
    return Container{};
}

// Registers, for every container, run(name, fn) with the name
// prefix<container>/<payload bytes> and fn(state, batch, storage) its case.
template <class P, class Run>
void registerContainers(const std::string& prefix, Run run) {
    const std::string bytes = "/" + std::to_string(sizeof(P));
    run(prefix + "pal" + bytes, [](benchmark::State& s, const Batch& b, std::byte* storage) {
        containerCase<P>(s, b, [storage]() -> PAL<P>& { return *::new (storage) PAL<P>; }, Cost::LinksBehind);
    });
    run(prefix + "vector" + bytes, [](benchmark::State& s, const Batch& b, std::byte*) {
        containerCase<P>(s, b, fresh<std::vector<P>>, Cost::RecordsBehind);
    });
    run(prefix + "list" + bytes, [](benchmark::State& s, const Batch& b, std::byte*) {
        containerCase<P>(s, b, fresh<std::list<P>>, Cost::NodesWalked);
    });
    run(prefix + "deque" + bytes, [](benchmark::State& s, const Batch& b, std::byte*) {
        containerCase<P>(s, b, fresh<std::deque<P>>, Cost::RecordsNearerEnd);
    });
#if PALBENCH_MICRO_STABLE_VECTOR
    run(prefix + "stable_vector" + bytes, [](benchmark::State& s, const Batch& b, std::byte*) {
        containerCase<P>(s, b, fresh<boost::container::stable_vector<P>>, Cost::LinksBehind);
    });
#endif
#if PALBENCH_MICRO_DEVECTOR
    run(prefix + "devector" + bytes, [](benchmark::State& s, const Batch& b, std::byte*) {
        containerCase<P>(s, b, fresh<boost::container::devector<P>>, Cost::RecordsNearerEnd);
    });
#endif
}

template <class P>
void registerPayload(std::byte* storage) {
    const auto timedCase = [](benchmark::internal::Benchmark* bm) { bm->UseManualTime()->Unit(benchmark::kMicrosecond); };
    for (Operation op : OPERATIONS) {
        for (Order order : ORDERS) {
            const Batch batch{op, order, SUPPORTED_NODES};
            const std::string prefix = std::string(operationName(op)) + "/" + orderName(order) + "/";
            registerContainers<P>(prefix, [&](const std::string& name, auto fn) {
                timedCase(benchmark::RegisterBenchmark(name.c_str(),
                                                       [=](benchmark::State& s) { fn(s, batch, storage); }));
            });
            const std::string bytes = "/" + std::to_string(sizeof(P));
            timedCase(benchmark::RegisterBenchmark((prefix + "floor_links" + bytes).c_str(), [=](benchmark::State& s) {
                floorCase<P>(s, batch, storage, shiftLinks<P>, Cost::LinksBehind);
            }));
            timedCase(benchmark::RegisterBenchmark((prefix + "floor_memmove" + bytes).c_str(), [=](benchmark::State& s) {
                floorCase<P>(s, batch, storage, shiftRecords<P>, Cost::RecordsBehind);
            }));
        }
    }
    const std::vector<std::int64_t> sizes = sweepSizes(PAL<P>::CAPACITY);
    for (Order order : SWEEP_ORDERS) {
        const std::string prefix = std::string("sweep/insert_") + orderName(order) + "/";
        registerContainers<P>(prefix, [&](const std::string& name, auto fn) {
            auto* bm = benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                fn(s, Batch{Operation::Insert, order, static_cast<std::int32_t>(s.range(0))}, storage);
            });
            timedCase(bm->ArgName("n"));
            for (std::int64_t n : sizes) bm->Arg(n);
        });
    }
}

template <class... Ps>
void registerAll(TypeList<Ps...>, std::byte* storage) {
    (registerPayload<Ps>(storage), ...);
}

}  // namespace
}  // namespace palbench::micro

int main(int argc, char** argv) {
    using namespace palbench::micro;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if constexpr (!OPTIMISED_BUILD) {
        std::fputs("***WARNING*** palbench_micro was built without optimisation or with assertions on; "
                   "its timings do not stand for the release build.\n",
                   stderr);
        benchmark::AddCustomContext("palbench_micro_build", "unoptimised: timings are not representative");
    } else {
        benchmark::AddCustomContext("palbench_micro_build", "optimised");
    }
    std::vector<std::byte> storage = makeStorage();
    registerAll(palbench::PayloadTypesIn<TypeList>{}, storage.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
