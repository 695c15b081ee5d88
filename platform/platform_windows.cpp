#include "platform/platform.hpp"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace palbench::platform {

std::uint32_t tickCount() { return GetTickCount(); }

bool sameWordIgnoringCase(const char* a, const char* b) { return _stricmp(a, b) == 0; }

void reportBrokenPipesAsWriteErrors() {}

// _doserrno holds the system's error of the run-time's last failed call. A
// pipe whose reader has gone fails a write with one of three: its reader
// closed (ERROR_NO_DATA, or ERROR_BROKEN_PIPE), or its server disconnected
// it, which is also what a POSIX pipe under wine gives
// (ERROR_PIPE_NOT_CONNECTED).
const char* writeErrorText(int errnoValue) {
    switch (_doserrno) {
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED: return std::strerror(EPIPE);
        default: return std::strerror(errnoValue);
    }
}

// _write, not WriteFile: standard error keeps the run-time's text mode, as
// the streams write it.
void writeStandardError(const char* bytes, std::size_t count) {
    while (count > 0) {
        const int written = _write(2, bytes, static_cast<unsigned>(count));
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

namespace {

// Bytes reserved for the running thread's stack. The stack is one
// reservation, whatever of it is committed or guarded, so its size is the sum
// of the regions that share the allocation base of this frame's region. Unlike
// GetCurrentThreadStackLimits this works on every 32-bit Windows, not only
// from Windows 8 on.
std::size_t runningStackReserve() {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(&region, &region, sizeof region) == 0) return 0;
    const void* const base = region.AllocationBase;
    std::size_t bytes = 0;
    for (auto* at = static_cast<const char*>(base);
         VirtualQuery(at, &region, sizeof region) != 0 && region.AllocationBase == base; at += region.RegionSize) {
        bytes += region.RegionSize;
    }
    return bytes;
}

}  // namespace

// The main thread's reserve is fixed when the executable is linked, so the
// body runs right here; a thread of its own would buy nothing. The check
// turns an executable linked with too small a reserve into an error the
// caller reports, instead of a stack overflow in the middle of a workload.
int runOnStack(std::size_t stackBytes, void (*body)(void*), void* context) {
    if (runningStackReserve() < stackBytes) return ENOMEM;
    body(context);
    return 0;
}

}  // namespace palbench::platform
