#include "driver/palbench.hpp"

#include <iostream>

#include "driver/command_line.hpp"

namespace palbench {

int runPalbench(int argc, const char* const* argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    std::cout << commandLine.text;
    if (commandLine.showUsage) return 0;
    applySettings(commandLine);
    return 0;
}

}  // namespace palbench
