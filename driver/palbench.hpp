#pragma once

#include "driver/command_line.hpp"
#include "driver/run_loop.hpp"

namespace palbench {

// The runs and the report for an accepted command line, after the settings
// line: runs the table's workloads on a thread with room for their frames and
// prints the report. Returns the exit status: 0 once the report is out; 1,
// with one line on standard error and no report, when the thread cannot be
// had or a container runs out of memory.
int runBenchmark(const CommandLine& commandLine, const BenchTable& table);

// The whole program. Returns the exit status, which is also 1 when standard
// output could not be written.
int runPalbench(int argc, const char* const* argv);

}  // namespace palbench
