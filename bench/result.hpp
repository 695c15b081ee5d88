#pragma once

#include <cstdint>

#include "bench/clock.hpp"

namespace palbench {

// What one workload call reports for one payload type. The driver keeps its
// running averages in the same record; there only the three intervals are used.
struct BenchResult {
    std::int32_t supportedNodes;  // elements handled per container
    std::int32_t payloadSize;     // bytes of one payload record (not the PAL's slot size)
    TimeStamp palTime;
    TimeStamp vectorTime;
    TimeStamp listTime;
};

// The shape of a workload: the read-only sample of its payload type and the
// record to fill. Each call writes all five fields.
template <class P>
using BenchFn = void (*)(const P* sample, BenchResult& result);

}  // namespace palbench
