#pragma once
// What a batch of operations does and where: the words every harness and
// the run settings share.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace palbench {

enum class Operation : std::int32_t { Insert = 0, Delete = 1 };
enum class Order : std::int32_t { Start = 0, Random = 1, End = 2 };

// Ends a function whose switch names every value of an enum, with no
// default: -Wswitch (an error under PALBENCH_WERROR) makes a value added to
// the enum and missing from the switch a compile error, so only a value the
// enum does not name, which nothing makes, comes here; it stops the program
// rather than giving a wrong answer. Not for the timed loops (positions.hpp
// gives those values the workloads' rule).
[[noreturn]] inline void unnamedEnumValue() {
    std::fputs("palbench: a value of an enum that no switch names\n", stderr);
    std::abort();
}

}  // namespace palbench
