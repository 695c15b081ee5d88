/*
 * Builds the table of workloads for one operation, runs it the requested number of times and folds
 * each result into a running average. Entry k of the table, results and averages belongs to the
 * same payload type.
 */
#include "driver/run_loop.hpp"

#include "bench/clock.hpp"
#include "bench/workloads.hpp"

namespace palbench {
namespace {

constexpr std::int64_t USEC_PER_SEC = 1'000'000;

// Widened before multiplying: beyond 2147 seconds the product no longer fits 32 bits.
std::int64_t microseconds(const TimeStamp& t) { return std::int64_t{t.sec} * USEC_PER_SEC + t.usec; }

TimeStamp fromMicroseconds(std::int64_t us) {
    return {static_cast<std::int32_t>(us / USEC_PER_SEC), static_cast<std::int32_t>(us % USEC_PER_SEC)};
}

void fold(TimeStamp& average, const TimeStamp& current, std::int64_t divisor) {
    average = fromMicroseconds((microseconds(average) + microseconds(current)) / divisor);
}

}  // namespace

BenchTable makeBenchTable(Operation op) {
    BenchTable table{};
    std::size_t k = 0;
    forEachPayloadType([&]<class P>() {
        table[k++] =
            op == Operation::Delete ? benchEntry<P, &runDeleteBenchmark<P>>() : benchEntry<P, &runInsertBenchmark<P>>();
    });
    return table;
}

// The first run divides by 1, so averages must start at zero. Each later run halves the sum and so
// weighs as much as all before it: 10, 20 and 40 ms give 10, 15, then 27.5 ms.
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
            table[k](results[k]);
            averageInto(averages[k], results[k], i == 0);
        }
    }
    readClock(end);
    return elapsed(end, start);
}

}  // namespace palbench
