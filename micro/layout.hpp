#pragma once
// --palbench_heap_offset=BYTES: a block of that many bytes allocated, and
// kept, before the harness allocates anything of its own, so that every
// block after it (the harness's blocks, the containers' buffers) starts that
// much further into the heap. Processes run with different offsets see
// different layouts, and what the layout does to a case becomes a
// difference between processes rather than a bias of all of them.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "micro/flags.hpp"

namespace palbench::micro {

inline constexpr std::string_view HEAP_OFFSET_FLAG = "--palbench_heap_offset";
// Beyond this the pad would leave the heap for a mapping of its own (see
// keepHeapPagesMapped) and shift nothing.
inline constexpr std::size_t MOST_HEAP_OFFSET = 16 << 20;

// Takes --palbench_heap_offset=BYTES out of argv; the last one given
// counts. 0 when none is given.
inline std::variant<std::size_t, FlagError> takeHeapOffset(int& argc, char** argv) {
    std::size_t offset = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with(HEAP_OFFSET_FLAG) ||
            (arg.size() > HEAP_OFFSET_FLAG.size() && arg[HEAP_OFFSET_FLAG.size()] != '=')) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string_view value = arg.substr(std::min(arg.size(), HEAP_OFFSET_FLAG.size() + 1));
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), offset);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || offset > MOST_HEAP_OFFSET)
            return FlagError(std::string(arg) + ": the heap offset must be a whole number of bytes, at most " +
                             std::to_string(MOST_HEAP_OFFSET));
    }
    argc = kept;
    argv[argc] = nullptr;
    return offset;
}

// The pad, written once so that its pages are the heap's before any case.
inline std::vector<std::byte> heapPad(std::size_t bytes) { return std::vector<std::byte>(bytes); }

}  // namespace palbench::micro
