#pragma once
// Every counter name palbench_micro reports: their one list. The cases set
// them (harness.hpp, uses.hpp, ratio.hpp), the console and the CSV show them
// (reporters.hpp), and the report's context publishes them (vocabulary.hpp),
// which is where the tools read them from.

#include <string_view>

namespace palbench::micro {

// Every case but a ratio case: the time per operation over all batches timed,
// and the operations in one batch (every case has this one).
inline constexpr std::string_view NS_PER_OP = "ns_per_op";
inline constexpr std::string_view OPS_PER_BATCH = "ops_per_batch";

// What one batch moves (moves.hpp), by the way its container pays for a
// position: links shifted, record bytes shifted, list nodes walked.
inline constexpr std::string_view REFS_MOVED = "refs_moved";
inline constexpr std::string_view BYTES_MOVED = "bytes_moved";
inline constexpr std::string_view NODES_STEPPED = "nodes_stepped";

// What a traversed container holds (memory.hpp).
inline constexpr std::string_view ALLOCATED_BYTES = "allocated_bytes";
inline constexpr std::string_view OBJECT_BYTES = "object_bytes";
inline constexpr std::string_view BYTES_PER_ELEMENT = "bytes_per_element";

// A ratio case's counters of each entry that runs: <entry>_ns_per_op, its
// time per operation, and <entry>_over_pal, its time over the PAL's, where
// the PAL runs.
inline constexpr std::string_view NS_PER_OP_SUFFIX = "_ns_per_op";
inline constexpr std::string_view OVER_PAL_SUFFIX = "_over_pal";
// An entry that cannot hold the case's count (budget.hpp) has
// <entry>_capacity, the most elements it holds, in place of its times.
// Every other entry has <entry>_projected_ns_per_op, the time per operation
// its batch projects, where its batch was projected (not when listing), and
// <entry>_<its moved counter>, what its batch moves (moves.hpp); one out of
// the running by the budget has these and no time.
inline constexpr std::string_view CAPACITY_SUFFIX = "_capacity";
inline constexpr std::string_view PROJECTED_SUFFIX = "_projected_ns_per_op";

}  // namespace palbench::micro
