#include "driver/run_loop.hpp"

#include <cstdio>
#include <iostream>
#include <tuple>
#include <utility>

#include "bench/clock.hpp"
#include "bench/workloads.hpp"

namespace palbench {
namespace {

template <class... Ps>
BenchTable insertionTable(std::tuple<Ps...>*) {
    return {benchEntry<Ps, &runInsertBenchmark<Ps>>()...};
}
template <class... Ps>
BenchTable deletionTable(std::tuple<Ps...>*) {
    return {benchEntry<Ps, &runDeleteBenchmark<Ps>>()...};
}

constexpr std::int64_t USEC_PER_SEC = 1'000'000;

std::int64_t microseconds(const TimeStamp& t) { return std::int64_t{t.sec} * USEC_PER_SEC + t.usec; }

TimeStamp fromMicroseconds(std::int64_t us) {
    return {static_cast<std::int32_t>(us / USEC_PER_SEC), static_cast<std::int32_t>(us % USEC_PER_SEC)};
}

void fold(TimeStamp& average, const TimeStamp& current, std::int64_t divisor) {
    average = fromMicroseconds((microseconds(average) + microseconds(current)) / divisor);
}

}  // namespace

BenchTable makeBenchTable(Operation op) {
    using Payloads = PayloadTypesIn<std::tuple>;
    constexpr Payloads* payloads = nullptr;
    return op == Operation::Delete ? deletionTable(payloads) : insertionTable(payloads);
}

void averageInto(BenchResult& average, const BenchResult& current, bool firstRun) {
    const std::int64_t divisor = firstRun ? 1 : 2;
    fold(average.palTime, current.palTime, divisor);
    fold(average.vectorTime, current.vectorTime, divisor);
    fold(average.listTime, current.listTime, divisor);
}

TimeStamp runAll(const BenchTable& table, std::int32_t iterations, ResultTable& results, ResultTable& averages) {
    TimeStamp start, end;
    readClock(start);
    for (std::int32_t i = 0; i < iterations; ++i) {
        for (std::size_t k = 0; k < table.size(); ++k) {
            table[k].run(table[k].sample, results[k]);
            averageInto(averages[k], results[k], i == 0);
        }
    }
    readClock(end);
    return elapsed(end, start);
}

void printReport(const TimeStamp& totalTime, const ResultTable& results, const ResultTable& averages,
                 std::int32_t iterations) {
    std::cout << "Time taken for processing is " << static_cast<long>(totalTime.sec) << " secs, "
              << static_cast<long>(totalTime.usec) << " microsecs\n";
    for (std::size_t k = 0; k < results.size(); ++k) {
        const BenchResult& a = averages[k];
        std::cout << "\n--- supported nodes : " << results[k].supportedNodes
                  << ", node size : " << results[k].payloadSize << ", runs : " << iterations << "---";
        // The first block's spelling is part of the report's fixed text.
        std::printf(k == 0 ? "\nAvg time for PAL is %ld secs, %ld microosecs"
                           : "\nAvg time for PAL is %ld secs, %ld microsecs",
                    static_cast<long>(a.palTime.sec), static_cast<long>(a.palTime.usec));
        std::printf("\nAvg time for Vector is %ld secs, %ld microsecs", static_cast<long>(a.vectorTime.sec),
                    static_cast<long>(a.vectorTime.usec));
        std::printf("\nAvg time for List is %ld secs, %ld microsecs", static_cast<long>(a.listTime.sec),
                    static_cast<long>(a.listTime.usec));
    }
    std::cout << std::endl;
}

}  // namespace palbench
