/*
 * Checks how takeHeapOffset reads the heap offset flag out of a command line. Each case builds a
 * writable argument array with Argv, passes its count and pointers to the function and looks at
 * the result, which holds either a byte count or a FlagError. The accepted cases also look at the
 * array afterwards, since the flag has to be gone from it and the other words kept.
 */
#include "micro/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace palbench::micro {
namespace {

// The pointers lead into the strings in words, so words must be complete before they are taken,
// and a copied Argv would still point into the original's strings. A null closes the array, as in
// main, and argc() leaves it out.
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        for (std::string& word : words) pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

TEST(HeapOffset, TakesItsFlagAndLeavesTheOthers) {
    struct Row {
        std::vector<std::string> args;
        std::size_t offset;
    };
    // In the third row the flag comes twice, 1 and then 0, and the later one wins. The last row is
    // the upper bound itself, which is still accepted.
    const std::vector<Row> rows = {
        {{"micro", "--benchmark_filter=x"}, 0},
        {{"micro", "--palbench_heap_offset=4096", "--benchmark_filter=x"}, 4096},
        {{"micro", "--palbench_heap_offset=1", "--benchmark_filter=x", "--palbench_heap_offset=0"}, 0},
        {{"micro", "--benchmark_filter=x", "--palbench_heap_offset=16777216"}, MOST_HEAP_OFFSET},
    };
    for (const Row& row : rows) {
        Argv argv(row.args);
        int argc = argv.argc();
        const auto taken = takeHeapOffset(argc, argv.pointers.data());
        ASSERT_TRUE(std::holds_alternative<std::size_t>(taken)) << row.args[1];
        EXPECT_EQ(std::get<std::size_t>(taken), row.offset);
        // Besides the program name each row has one word that is not the flag, so two words remain
        // wherever the flag stood, with the null moved up behind them.
        ASSERT_EQ(argc, 2);
        EXPECT_EQ(std::string(argv.pointers[1]), "--benchmark_filter=x");
        EXPECT_EQ(argv.pointers[2], nullptr);
    }
}

TEST(HeapOffset, RefusesWhatIsNoByteCount) {
    for (const std::string bad : {"--palbench_heap_offset", "--palbench_heap_offset=", "--palbench_heap_offset=-1",
                                  "--palbench_heap_offset=12k", "--palbench_heap_offset=16777217"}) {
        Argv argv({"micro", bad});
        int argc = argv.argc();
        const auto taken = takeHeapOffset(argc, argv.pointers.data());
        ASSERT_TRUE(std::holds_alternative<FlagError>(taken)) << bad;
        // rfind from position 0 can match only at the start, so the message has to begin with the
        // argument exactly as given.
        EXPECT_EQ(std::get<FlagError>(taken).rfind(bad + ": ", 0), 0u) << std::get<FlagError>(taken);
    }
    // A longer flag that only starts with the name is not this one.
    Argv argv({"micro", "--palbench_heap_offsets=3"});
    int argc = argv.argc();
    EXPECT_EQ(std::get<std::size_t>(takeHeapOffset(argc, argv.pointers.data())), 0u);
    EXPECT_EQ(argc, 2);
}

}  // namespace
}  // namespace palbench::micro
