#pragma once
// Reading the command line: `palbench <runs> [<order>] [<operation>]`.

#include <cstdint>
#include <string>

#include "bench/settings.hpp"

namespace palbench {

// Stands for the program's name when the argument vector carries none.
inline constexpr const char* STAND_IN_PROGRAM_NAME = "palbench";

struct CommandLine {
    bool showUsage;  // wrong word count: print `text` and end with status 0
    std::int32_t iterations;
    Operation operation;
    Order insertOrder;
    Order deleteOrder;
    std::string text;  // the usage text or the settings line, ready to print
};

// Decides the run from the words alone; prints nothing and sets nothing.
CommandLine parseCommandLine(int argc, const char* const* argv);

// Writes the process-wide settings. Called once, before any workload runs.
void applySettings(const CommandLine& commandLine);

}  // namespace palbench
