/*
 * Checks this build's container objects and list nodes against the row thisWordSize() picks. A
 * list's node type is not public, so its size is caught by an allocator that records each request.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <memory_resource>
#include <vector>

#include "bench/payload.hpp"
#include "pal/pal.hpp"
#include "tests/support/word_sizes.hpp"

namespace palbench {
namespace {

using support::thisWordSize;

// Remembers the size of the last block it allocated, which for a list is one
// node.
template <class T>
struct LastBlock {
    using value_type = T;
    std::size_t* last;
    explicit LastBlock(std::size_t* l) : last(l) {}
    // The list converts its allocator from P to its node type through this; sharing the pointer
    // lets the converted copy report to the same variable.
    template <class U>
    LastBlock(const LastBlock<U>& other) : last(other.last) {}
    T* allocate(std::size_t n) {
        *last = n * sizeof(T);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    friend bool operator==(const LastBlock&, const LastBlock&) = default;
};

template <class P>
std::int64_t listNodeBytes() {
    std::size_t last = 0;
    std::list<P, LastBlock<P>> list{LastBlock<P>(&last)};
    // Pushing last makes the node's block the one remembered, whatever the constructor allocated.
    list.push_back(P{});
    return static_cast<std::int64_t>(last);
}

TEST(WordSize, TheContainersObjectsAreThoseOfThisWordSize) {
    using P = PayloadRecord<77>;
    EXPECT_EQ(sizeof(std::vector<P>), thisWordSize().vectorObject);
    EXPECT_EQ(sizeof(std::list<P>), thisWordSize().listObject);
    // The polymorphic allocator stores a resource pointer, hence 24 + 8 = 32 bytes on x86-64.
    EXPECT_EQ(sizeof(std::pmr::list<P>), thisWordSize().pmrListObject);
    EXPECT_EQ(sizeof(std::deque<P>), thisWordSize().dequeObject);
    EXPECT_EQ(sizeof(PAL<P>), thisWordSize().palObject);
}

TEST(WordSize, AListAllocatesTheNodesOfThisWordSize) {
    // On x86-64, 16 bytes of links + 77 = 93, padded to 96.
    EXPECT_EQ(listNodeBytes<PayloadRecord<77>>(), thisWordSize().listNode77);
    EXPECT_EQ(listNodeBytes<PayloadRecord<870>>(), thisWordSize().listNode870);
}

}  // namespace
}  // namespace palbench
