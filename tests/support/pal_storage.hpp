#pragma once
// Storage a PAL is built on by the tests and the fuzzer that read its arena
// byte by byte, and the byte prefilled storage holds.

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "pal/pal.hpp"
#include "pal/pal_view.hpp"

namespace palbench::support {

// Every byte of prefilled storage before a PAL is built in it. Wherever the
// container must not write, it must still be there.
inline constexpr std::byte FILL{0xA5};

// Prefilled storage lets a test see which bytes the container wrote and read
// every byte of the arena. Fresh storage is never written before
// construction, so that valgrind's memcheck reports any byte the container
// reads before writing it; tests on it read written bytes only.
enum class Storage { Prefilled, Fresh };

// Room for one PAL<T>; the bytes are written only when prefilled.
template <class T>
struct PalStorage {
    static_assert(std::is_trivially_destructible_v<PAL<T>>, "a PAL is dropped with its storage, undestroyed");
    explicit PalStorage(Storage kind) {
        if (kind == Storage::Prefilled) std::memset(bytes, static_cast<int>(FILL), sizeof bytes);
    }
    alignas(PAL<T>) std::byte bytes[sizeof(PAL<T>)];
};

// A PAL built on storage of its own, on the heap.
template <class T>
class PalIn {
public:
    explicit PalIn(Storage kind = Storage::Prefilled)
        : storage(std::make_unique<PalStorage<T>>(kind)), pal(new (storage->bytes) PAL<T>), kind(kind) {}

    PAL<T>& operator*() { return *pal; }
    PAL<T>* operator->() { return pal; }
    PalView<T> view() const { return PalView<T>{*pal}; }
    bool prefilled() const { return kind == Storage::Prefilled; }

private:
    static_assert(alignof(PAL<T>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    std::unique_ptr<PalStorage<T>> storage;
    PAL<T>* pal;
    Storage kind;
};

}  // namespace palbench::support
