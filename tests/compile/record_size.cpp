// Compiled, never run, with RECORD_BYTES set by the test: a workload over a
// record whose PAL holds fewer than SUPPORTED_NODES elements must not
// compile, and one over the largest record that fits must.

#include "bench/workloads.hpp"

namespace {
const palbench::PayloadRecord<RECORD_BYTES> sample{};
}

int main() {
    palbench::BenchResult result;
    palbench::runInsertBenchmark(&sample, result);
    palbench::runDeleteBenchmark(&sample, result);
}
