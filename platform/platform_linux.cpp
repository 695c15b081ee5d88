/*
 * Serves the platform interface with POSIX calls. Running a body on its own stack passes the
 * function and its context to a new thread through a struct in the caller's frame, and the caller
 * blocks until that thread ends.
 */
#include "platform/platform.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

namespace palbench::platform {

std::uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic: the truncation to 32 bits is the intended wrap.
    const auto ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
    return static_cast<std::uint32_t>(ms);
}

namespace {
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool sameWordIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    }
    // Reached once either word ends: "end" against "ends" compares '\0' with 's' and gives false.
    return *a == *b;
}

void reportBrokenPipesAsWriteErrors() { signal(SIGPIPE, SIG_IGN); }

const char* writeErrorText(int errnoValue) { return std::strerror(errnoValue); }

void writeStandardError(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(STDERR_FILENO, bytes, count);
        // Interrupted before any byte went out, so the same bytes are tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

namespace {
struct ThreadStart {
    void (*body)(void*);
    void* context;
};
void* threadEntry(void* p) {
    const auto& start = *static_cast<const ThreadStart*>(p);
    start.body(start.context);
    return nullptr;
}
}  // namespace

int runOnStack(std::size_t stackBytes, void (*body)(void*), void* context) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return rc;
    int rc = pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread{};
    ThreadStart start{body, context};
    // A stack size refused above skips the creation; either error is returned below, once the
    // attributes are released.
    if (rc == 0) rc = pthread_create(&thread, &attr, threadEntry, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0) return rc;
    // The join must come before returning, because the thread reads start from this frame.
    return pthread_join(thread, nullptr);
}

}  // namespace palbench::platform
