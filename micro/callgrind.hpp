#pragma once
// Deterministic counts: callgrind's client requests switch its collection on
// around exactly the body a timed region times, so that a run under
// `valgrind --tool=callgrind --collect-atstart=no` counts the timed batches
// and nothing else (no set-up, no fills, no destruction, no reporting), with
// no reliance on function names that inlining can remove. Outside valgrind a
// request is a handful of instructions that do nothing. Built without
// valgrind's header, the harness has no requests and says so in its report.

#if PALBENCH_MICRO_CALLGRIND
#include <valgrind/callgrind.h>
#endif

namespace palbench::micro {

inline constexpr bool CALLGRIND_REQUESTS = PALBENCH_MICRO_CALLGRIND;

// Whether a batch is counted. The first batch of each repetition is not: it
// pays for first calls (lazy binding of the library's functions) that no
// later batch pays.
enum class Collect : bool { Off, On };

// Flips callgrind's collection, off to on or on to off.
inline void toggleCollection() {
#if PALBENCH_MICRO_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
#endif
}

// Runs body with collection on when collect says so. Body appears once: the
// counted and the uncounted batches run the same code.
template <class Body>
void collected(Collect collect, Body&& body) {
    if (collect == Collect::On) toggleCollection();
    body();
    if (collect == Collect::On) toggleCollection();
}

}  // namespace palbench::micro
