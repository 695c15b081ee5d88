#pragma once
// What a container holds for its elements: the bytes it has taken from its
// allocator and not given back, plus the object itself. Each case's
// container is built a second time, untimed, as a twin whose allocations go
// through a counting allocator: the same container with the same growth,
// its allocator the only difference. The twin of a container with no
// allocator of its own is the container itself (the PAL, static_vector),
// which holds nothing outside its object: the PAL's 2,000,000-byte arena is
// in its object, whatever it holds. The pmr list's nodes come from the
// harness's node block: what it took is read from its resource.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "micro/homes.hpp"
#include "micro/index_vector.hpp"
#include "micro/payloads.hpp"
#include "micro/scripts.hpp"

namespace palbench::micro {

// The bytes a container's counting allocator holds.
struct Held {
    std::int64_t bytes = 0;
};

template <class T>
class CountingAllocator {
public:
    using value_type = T;

    explicit CountingAllocator(Held* held) noexcept : held(held) {}
    template <class U>
    CountingAllocator(const CountingAllocator<U>& other) noexcept : held(other.counter()) {}

    T* allocate(std::size_t n) {
        T* const p = std::allocator<T>{}.allocate(n);
        held->bytes += static_cast<std::int64_t>(n * sizeof(T));
        return p;
    }
    void deallocate(T* p, std::size_t n) noexcept {
        held->bytes -= static_cast<std::int64_t>(n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    Held* counter() const noexcept { return held; }
    template <class U>
    bool operator==(const CountingAllocator<U>& other) const noexcept {
        return held == other.counter();
    }

private:
    Held* held;
};

// C with its allocator counting. A container without one is its own twin.
template <class C>
struct Counting {
    using type = C;
};

template <template <class, class, class...> class C, class T, class A, class... Rest>
struct Counting<C<T, A, Rest...>> {
    using type = C<T, CountingAllocator<T>, Rest...>;
};

template <class P, std::int32_t CAPACITY, class Slots, class FreeSlots>
struct Counting<IndexSequence<P, CAPACITY, Slots, FreeSlots>> {
    using type = IndexSequence<P, CAPACITY, typename Counting<Slots>::type, typename Counting<FreeSlots>::type>;
};

template <class C>
using Counted = typename Counting<C>::type;

struct Footprint {
    std::int64_t allocated;  // bytes taken from the allocator (or the node block) and held
    std::int64_t object;     // sizeof the container
    std::int32_t elements;

    double perElement() const { return elements > 0 ? static_cast<double>(allocated + object) / elements : 0.0; }
};

// The container of the home, and a twin of it built where the home builds
// it, counting what it allocates.
template <class Home>
struct CountedHome;

template <class C>
struct CountedHome<OnHeap<C>> {
    using Container = C;
    Held held;
    Counted<C> container{CountingAllocator<std::byte>(&held)};
    explicit CountedHome(Blocks&) {}
    Counted<C>& operator*() { return container; }
    std::int64_t allocated(const Blocks&) const { return held.bytes; }
};

template <class C>
struct CountedHome<InStorage<C>> {
    using Container = C;
    Held held;
    InStorage<Counted<C>> home;
    explicit CountedHome(Blocks& blocks) : home(make(blocks, &held)) {}
    Counted<C>& operator*() { return *home; }
    std::int64_t allocated(const Blocks&) const { return held.bytes; }

private:
    static InStorage<Counted<C>> make(Blocks& blocks, Held* held) {
        if constexpr (std::is_same_v<Counted<C>, C>)
            return InStorage<C>(blocks);
        else
            return InStorage<Counted<C>>(blocks, CountingAllocator<std::byte>(held));
    }
};

template <class P>
struct CountedHome<InNodeBlock<P>> {
    using Container = std::pmr::list<P>;
    InNodeBlock<P> home;
    explicit CountedHome(Blocks& blocks) : home(blocks) {}
    std::pmr::list<P>& operator*() { return *home; }
    std::int64_t allocated(const Blocks& blocks) { return static_cast<std::int64_t>(home.bytesTaken(blocks)); }
};

// What the container of Home holds once built by the script from record.
template <class P, class Home>
Footprint footprint(const Script& script, Blocks& blocks) {
    CountedHome<Home> home(blocks);
    build(*home, blocks.samples.of<P>(), script);
    return {home.allocated(blocks), static_cast<std::int64_t>(sizeof(typename CountedHome<Home>::Container)),
            static_cast<std::int32_t>(script.end())};
}

}  // namespace palbench::micro
