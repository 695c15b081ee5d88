#pragma once
// What a batch of operations does and where: the words every harness and
// the run settings share.

#include <cstdint>

namespace palbench {

enum class Operation : std::int32_t { Insert = 0, Delete = 1 };
enum class Order : std::int32_t { Start = 0, Random = 1, End = 2 };

}  // namespace palbench
