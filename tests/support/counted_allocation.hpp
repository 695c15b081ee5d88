#pragma once
// The operator new and delete of an executable that compiles
// counted_allocation.cpp: every allocation and release in the process is
// counted, and allocations can be made to fail, so that a test sees what a
// container did between two points and can run a path with no memory left.

#include <cstdint>

namespace palbench::support {

struct AllocationCount {
    std::int64_t allocations;  // calls of operator new (and new[]) that returned memory
    std::int64_t releases;     // calls of operator delete (and delete[]) with memory to free
};

AllocationCount allocationsSoFar();

// While on, every operator new fails as with no memory left (std::bad_alloc,
// or a null pointer from the nothrow forms).
void failAllocations(bool on);

// Turns failing allocations on for as long as it lives.
class NoMemoryLeft {
public:
    NoMemoryLeft() { failAllocations(true); }
    ~NoMemoryLeft() { failAllocations(false); }
    NoMemoryLeft(const NoMemoryLeft&) = delete;
    NoMemoryLeft& operator=(const NoMemoryLeft&) = delete;
};

}  // namespace palbench::support
