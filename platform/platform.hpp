#pragma once
// The few operating-system services the benchmark needs, behind one header so
// that a build for another system can put its native calls here instead.

#include <cstddef>
#include <cstdint>
#include <exception>

namespace palbench::platform {

// Milliseconds since a fixed origin (on Windows: the system's start, read with
// GetTickCount; on Linux: the monotonic clock's), as an unsigned 32-bit count
// that wraps to 0 after 2^32 - 1, about every 49.7 days.
std::uint32_t tickCount();

// True when the two words are equal letter for letter, ASCII letters compared
// without regard to case. Bytes outside A-Z/a-z must match exactly. (On
// Windows this is the C library's _stricmp, in the "C" locale the program
// never leaves.)
bool sameWordIgnoringCase(const char* a, const char* b);

// The leading decimal number of the word, read as the C library's atoi reads
// it: leading white space, an optional sign, then digits; whatever follows is
// ignored and a word without leading digits gives 0. Unlike atoi, a number
// outside the range of a 32-bit int is defined: it saturates to INT32_MAX or
// INT32_MIN.
std::int32_t leadingNumber(const char* word);

// Makes a write to a pipe whose reader has gone fail like any other write,
// so that the program reports it and ends with its own status: on Linux the
// signal that would end the program silently (SIGPIPE) is ignored, and the
// write fails with EPIPE. Windows sends no signal: nothing to do.
void reportBrokenPipesAsWriteErrors();

// The text of a failed write to standard output, errnoValue being errno
// after it. On Windows the C run-time maps a pipe whose reader has gone to
// EINVAL ("Invalid argument"); the system's own error tells it apart, and it
// reads as on Linux, "Broken pipe". Elsewhere strerror's text. Allocates
// nothing.
const char* writeErrorText(int errnoValue);

// Hands the bytes to standard error's file as they are, in as few writes as
// it takes, through no stream and no buffer: what a failure says when memory
// or the stack may have run out. A write that fails is given up.
void writeStandardError(const char* bytes, std::size_t count);

// Runs body(context) on a stack that holds at least stackBytes and returns when
// it has finished.
// - Linux fixes the main thread's stack by `ulimit -s`, not at link time, so
//   body runs on a new thread with a stack of that size.
// - Windows reserves the main thread's stack when the executable is linked
//   (`-Wl,--stack,N`), so body runs on the calling thread, provided that
//   thread's reserve is at least stackBytes.
// Returns 0, or an errno value when the thread or its stack cannot be had (on
// Windows ENOMEM: the running thread's reserve is too small); in that case
// body has not run.
int runOnStack(std::size_t stackBytes, void (*body)(void*), void* context);

// The same for any callable; an exception that leaves it is carried over to
// the calling thread (where it is not that thread already) and rethrown there.
template <class F>
int runOnStack(std::size_t stackBytes, F& body) {
    struct Call {
        F* body;
        std::exception_ptr error;
    } call{&body, nullptr};
    const int rc = runOnStack(
        stackBytes,
        [](void* p) {
            auto& c = *static_cast<Call*>(p);
            try {
                (*c.body)();
            } catch (...) {
                c.error = std::current_exception();
            }
        },
        &call);
    if (call.error) std::rethrow_exception(call.error);
    return rc;
}

}  // namespace palbench::platform
