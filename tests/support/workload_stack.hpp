#pragma once
// Runs a test's workload calls as the program runs them: on a thread whose
// stack has room for a workload's frame, PAL included.

#include <gtest/gtest.h>

#include "bench/workloads.hpp"
#include "platform/platform.hpp"

namespace palbench::support {

template <class F>
void onWorkloadStack(F f) {
    ASSERT_EQ(platform::runOnStack(WORKLOAD_STACK_BYTES, f), 0);
}

}  // namespace palbench::support
