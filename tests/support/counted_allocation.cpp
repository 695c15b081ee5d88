#include "tests/support/counted_allocation.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Every replaceable form that takes memory from, or gives it back to, the
// default alignment's heap: a form left out would pair the run-time's own
// allocation with this release, or the other way round, which the address
// sanitizer reports as a mismatch. The over-aligned forms stay the
// run-time's, in pairs of their own.

namespace palbench::support {
namespace {

std::atomic<std::int64_t> allocations{0};
std::atomic<std::int64_t> releases{0};
std::atomic<bool> failing{false};

void* take(std::size_t bytes) noexcept {
    if (failing.load(std::memory_order_relaxed)) return nullptr;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p != nullptr) allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* takeOrThrow(std::size_t bytes) {
    if (void* p = take(bytes)) return p;
    throw std::bad_alloc();
}

void give(void* p) noexcept {
    if (p == nullptr) return;
    releases.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

AllocationCount allocationsSoFar() {
    return {allocations.load(std::memory_order_relaxed), releases.load(std::memory_order_relaxed)};
}

void failAllocations(bool on) { failing.store(on, std::memory_order_relaxed); }

}  // namespace palbench::support

using palbench::support::give;
using palbench::support::take;
using palbench::support::takeOrThrow;

void* operator new(std::size_t bytes) { return takeOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return takeOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return take(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return take(bytes); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
