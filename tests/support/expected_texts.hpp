#pragma once
// The program's fixed texts as a user sees them, written out once for the
// tests that compare its output.

#include <cstdint>
#include <string>

namespace palbench::support {

inline const std::string INSERT_START = " and all insertions are at the start of the list";
inline const std::string INSERT_RANDOM = " and all insertions will be at random positions";
inline const std::string INSERT_END = " and all insertions will be at the end of list";
inline const std::string DELETE_START = " and all deletions will be at the start of the list";
inline const std::string DELETE_RANDOM = " and all deletions will be at random positions in the list";
inline const std::string DELETE_END = " and all deletions will be at the end of the list";

// The settings line around one of the texts above, as printed before the
// report, with the empty line before it.
inline std::string settingsLine(std::int32_t iterations, const std::string& settingsText) {
    return "\nNo of iterations is " + std::to_string(iterations) + settingsText + "\n";
}

// What follows the program's name in the usage line.
inline const std::string USAGE_TAIL =
    "  <no of iterations> <order of operation (start,rand,end)> <operation (insert,delete)> \n";

}  // namespace palbench::support
