#pragma once

namespace palbench {

// The whole program: command line, runs, report. Returns the exit status.
int runPalbench(int argc, const char* const* argv);

}  // namespace palbench
