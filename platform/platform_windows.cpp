#include "platform/platform.hpp"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace palbench::platform {

std::uint32_t tickCount() { return GetTickCount(); }

bool sameWordIgnoringCase(const char* a, const char* b) { return _stricmp(a, b) == 0; }

void reportBrokenPipesAsWriteErrors() {}

// _doserrno holds the system's error of the run-time's last failed call.
const char* writeErrorText(int errnoValue) {
    const unsigned long system = _doserrno;
    if (system == ERROR_BROKEN_PIPE || system == ERROR_NO_DATA) return std::strerror(EPIPE);
    return std::strerror(errnoValue);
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
