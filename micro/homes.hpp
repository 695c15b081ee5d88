#pragma once
// Where a case's containers live, and how each batch gets a fresh one. A home
// H is built from the shared blocks before the batch and destroyed after it;
// *H is the container the phase loops run on.

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <memory_resource>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/payload.hpp"
#include "bench/phases.hpp"
#include "micro/payloads.hpp"
#include "micro/scripts.hpp"
#include "pal/pal.hpp"

namespace palbench::micro {

// The in-object containers (the PAL, static_vector, index_vector) are built
// in one block that every case reuses, as the workloads' PALs live in one
// stack frame used call after call.
inline constexpr std::size_t STORAGE_BYTES = sizeof(PAL<SmallestPayload>);
static_assert([] {
    bool fits = true;
    forEachMicroPayload([&]<class P>() {
        fits = fits && sizeof(PAL<P>) <= STORAGE_BYTES && alignof(PAL<P>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    });
    return fits;
}());

// A list node holds the record and two pointers, padded to at most the
// strictest alignment: the node block holds every PAL's capacity of them,
// and the most nodes a script allocates (its resource reuses none).
template <class P>
inline constexpr std::size_t LIST_NODE_BOUND = sizeof(P) + 2 * sizeof(void*) + alignof(std::max_align_t);

inline constexpr std::size_t NODE_BYTES = [] {
    std::size_t most = 0;
    forEachMicroPayload([&]<class P>() {
        const std::int32_t nodes = PAL<P>::CAPACITY > SCRIPT_MOST_NODES ? PAL<P>::CAPACITY : SCRIPT_MOST_NODES;
        const std::size_t bytes = static_cast<std::size_t>(nodes) * LIST_NODE_BOUND<P>;
        most = bytes > most ? bytes : most;
    });
    return most;
}();

// Where each block starts: on a boundary of this many bytes, whatever the
// heap served before it. A cache maps an address to its set by the address
// modulo the cache's size over its ways (64 KiB for a 1 MiB 16-way cache,
// 2 MiB for a 32 MiB one), so a block whose start moved with the heap's
// earlier allocations (the C library's, the benchmark library's) would meet
// the rest of a batch's data in other sets from build to build and machine
// to machine. The floor_memmove batch at 435 B, whose records fill 95 % of a
// 1 MiB cache, read from 0.00 to 0.45 simulated last-level misses per
// operation as the heap's first 4 KiB moved; with the blocks aligned it
// reads the same whatever moves before them.
inline constexpr std::size_t BLOCK_ALIGNMENT = std::size_t{2} << 20;

// A block of memory at a BLOCK_ALIGNMENT boundary, from the heap: zero-filled,
// or left as the heap gives it, so that a page no one writes is never mapped.
class Block {
    struct Free {
        void operator()(std::byte* bytes) const { ::operator delete[](bytes, std::align_val_t{BLOCK_ALIGNMENT}); }
    };
    std::unique_ptr<std::byte[], Free> bytes_;
    std::size_t size_;

public:
    explicit Block(std::size_t size)
        : bytes_(::new (std::align_val_t{BLOCK_ALIGNMENT}) std::byte[size]()), size_(size) {}
    struct Unwritten {};
    Block(std::size_t size, Unwritten)
        : bytes_(::new (std::align_val_t{BLOCK_ALIGNMENT}) std::byte[size]), size_(size) {}
    std::byte* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
};

// The sample record of every payload type, each in a BLOCK_ALIGNMENT span of
// its own, in the span's last cache lines. A case reads its sample on every
// insertion, so where the sample lies decides which cache sets it shares with
// the batch's storage: the program's own static copy (sampleOf) lies wherever
// the linker put it among the other globals, and moved with every change to
// them. Here its address modulo BLOCK_ALIGNMENT is fixed, and it sits in the
// sets where the blocks above, which start at a boundary, put the fewest of
// their lines.
class Samples {
    static constexpr std::size_t SPANS = [] {
        std::size_t spans = 0;
        forEachMicroPayload([&]<class>() { ++spans; });
        return spans;
    }();

    template <class P>
    static constexpr std::size_t OFFSET = [] {
        std::size_t span = 0;
        std::size_t at = 0;
        forEachMicroPayload([&]<class Q>() {
            if (std::is_same_v<P, Q>) at = span;
            ++span;
        });
        return at * BLOCK_ALIGNMENT + (BLOCK_ALIGNMENT - sizeof(P)) / CACHE_LINE_BYTES * CACHE_LINE_BYTES;
    }();

    Block spans_{SPANS * BLOCK_ALIGNMENT, Block::Unwritten{}};

public:
    Samples() {
        forEachMicroPayload([&]<class P>() { ::new (spans_.data() + OFFSET<P>) P(recordOf<P>()); });
    }
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    template <class P>
    const P& of() const {
        return *std::launder(reinterpret_cast<const P*>(bytesOf<P>()));
    }
    template <class P>
    const std::byte* bytesOf() const {
        return spans_.data() + OFFSET<P>;
    }
};

// Both blocks are written once before any case runs, so no batch pays for
// touching their pages first.
struct Blocks {
    Block storage = written(STORAGE_BYTES);
    Block nodes = written(NODE_BYTES);
    Samples samples;

    static Block written(std::size_t bytes) {
        Block block(bytes);  // zero-filled: every page written
        escape(*block.data());
        return block;
    }
};

// The heap keeps its pages, as the blocks above are kept: glibc would serve a
// block of 128 KiB or more (a growing vector's or devector's, a deque's map)
// from a fresh mapping, and unmap it again when freed, so a batch would pay
// first-touch page faults, and more or fewer of them depending on which cases
// had run before (glibc moves its threshold as it sees blocks freed). With
// both thresholds fixed above any container of the harness, every block comes
// from the heap's own pages, which stay mapped from batch to batch. Returns
// whether glibc took both settings.
inline bool keepHeapPagesMapped() {
    constexpr int MMAP_THRESHOLD = 32 << 20;  // glibc's largest; a container here needs at most 4 MiB
    constexpr int TRIM_THRESHOLD = 64 << 20;
    return mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD) == 1 && mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD) == 1;
}

// Every home says how many elements its container can hold: CAPACITY.

// A container as a user would have it: its own allocations go to the heap,
// which holds any count the harness runs.
template <class C>
struct OnHeap {
    static constexpr std::int32_t CAPACITY = std::numeric_limits<std::int32_t>::max();
    C container;
    explicit OnHeap(Blocks&) {}
    C& operator*() { return container; }
};

// The most elements a container of fixed capacity holds: its CAPACITY, or
// Boost's static_capacity.
template <class C>
constexpr std::int32_t fixedCapacity() {
    if constexpr (requires { C::CAPACITY; })
        return C::CAPACITY;
    else
        return static_cast<std::int32_t>(C::static_capacity);
}

// A container built in the storage block, like the PAL: nothing is allocated
// for its elements, so it holds its fixed capacity.
template <class C>
class InStorage {
    static_assert(sizeof(C) <= STORAGE_BYTES && alignof(C) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "the container must fit the storage block");
    C* container;

public:
    static constexpr std::int32_t CAPACITY = fixedCapacity<C>();
    template <class... Args>
    explicit InStorage(Blocks& blocks, Args&&... args)
        : container(::new (blocks.storage.data()) C(std::forward<Args>(args)...)) {}
    ~InStorage() { container->~C(); }
    InStorage(const InStorage&) = delete;
    InStorage& operator=(const InStorage&) = delete;
    C& operator*() { return *container; }
};

// A std::pmr::list whose nodes come, one after another, from the node block
// through a monotonic resource built for the batch. Its upstream is the null
// resource: a batch that outgrew the block would throw, never call the heap.
// The resource reuses no node, so the block holds CAPACITY of them in all.
template <class P>
class InNodeBlock {
    std::pmr::monotonic_buffer_resource resource;
    std::pmr::list<P> list;

public:
    static constexpr std::int32_t CAPACITY = static_cast<std::int32_t>(NODE_BYTES / LIST_NODE_BOUND<P>);
    explicit InNodeBlock(Blocks& blocks)
        : resource(blocks.nodes.data(), blocks.nodes.size(), std::pmr::null_memory_resource()), list(&resource) {}
    std::pmr::list<P>& operator*() { return list; }

    // The bytes the list's nodes have taken from the block, alignment
    // included: the resource hands out the block from its first byte up,
    // so the next byte it would hand out lies that far in. Takes that byte.
    std::size_t bytesTaken(const Blocks& blocks) {
        return static_cast<std::size_t>(static_cast<const std::byte*>(resource.allocate(1, 1)) - blocks.nodes.data());
    }
};

}  // namespace palbench::micro
