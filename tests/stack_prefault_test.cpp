// The run loop's first call must not pay for the page faults of a new stack:
// prefaultWorkloadFrame takes them beforehand, on the pages a workload's PAL
// will use. Counted with the thread's own minor-fault count, on Linux.
#include <gtest/gtest.h>

#include <list>

#include "bench/workloads.hpp"
#include "platform/platform.hpp"

#if defined(__linux__)
#include <malloc.h>
#include <sys/resource.h>
#endif

namespace palbench {
namespace {

#if defined(__linux__)
long minorFaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Makes the heap's faults the same in every call, so that the difference
// counted below is the stack's alone: the vector's large buffers always come
// from fresh mappings (no threshold that rises after the first free), and
// the list's nodes from pages this thread has already taken.
void settleTheHeap() {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::list<PayloadRecord<870>> list(SUPPORTED_NODES);
    escape(list);
}

// The minor faults a deletion workload call with the largest record takes on
// a fresh workload stack, after prefaulting it or not. Its fill writes every
// slot of the PAL: all 489 pages of the arena.
long faultsOfFirstCall(bool prefault) {
    long faults = -1;
    auto call = [&] {
        settleTheHeap();
        if (prefault) prefaultWorkloadFrame();
        BenchResult result{};
        const long before = minorFaultsOfThisThread();
        runDeleteBenchmark(&sampleOf<PayloadRecord<870>>(), result);
        faults = minorFaultsOfThisThread() - before;
    };
    EXPECT_EQ(platform::runOnStack(WORKLOAD_STACK_BYTES, call), 0);
    return faults;
}
#endif

TEST(PrefaultWorkloadFrame, TakesTheStackPageFaultsOfTheFirstCall) {
#if defined(__linux__)
    constexpr long ARENA_PAGES = ARENA_BYTES / 4096;
    const long cold = faultsOfFirstCall(false);
    const long warm = faultsOfFirstCall(true);
    EXPECT_GE(cold - warm, ARENA_PAGES * 9 / 10) << "cold " << cold << ", warm " << warm;
#else
    GTEST_SKIP() << "per-thread fault counts are read on Linux only";
#endif
}

}  // namespace
}  // namespace palbench
