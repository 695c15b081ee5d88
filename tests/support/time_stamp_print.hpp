#pragma once
// Lets GoogleTest show a TimeStamp in a failed comparison. It stays in
// TimeStamp's own namespace, where GoogleTest looks it up.

#include <ostream>

#include "bench/clock.hpp"

namespace palbench {

inline void PrintTo(const TimeStamp& t, std::ostream* os) { *os << '{' << t.sec << " s, " << t.usec << " us}"; }

}  // namespace palbench
