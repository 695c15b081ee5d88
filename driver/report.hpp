#pragma once
// The report: the total time, then one block of averages per payload type.

#include <cstdint>

#include "bench/clock.hpp"
#include "driver/run_loop.hpp"

namespace palbench {

// Writes the report to standard output, through the stream and printf.
void printReport(const TimeStamp& totalTime, const ResultTable& results, const ResultTable& averages,
                 std::int32_t iterations);

}  // namespace palbench
