#pragma once
// The run settings. The command line writes them once, before any workload
// runs; afterwards they are only read.

#include "bench/operation.hpp"

namespace palbench {

// The run's operation. Nothing reads it during the run: the driver builds the
// table of that operation's workloads from the command line itself.
extern Operation operation;
extern Order insertOrder;  // read by the insertion workload only
extern Order deleteOrder;  // read by the deletion workload only

}  // namespace palbench
