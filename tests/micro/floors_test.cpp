#include "micro/floors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/payload.hpp"

namespace palbench::micro {
namespace {

// Both link floors must do exactly the moves of a plain shift of the links,
// whatever the order they do them in: a floor that moved fewer links, or the
// wrong ones, would be a limit no container has to meet. The storage starts
// with a distinct word in every link field and a fixed byte everywhere else;
// after the batch the link fields must hold what shifting an array of those
// words gives, and every other byte must be as it was.

constexpr std::byte OTHER{0x5A};

std::uint32_t numbered(std::int32_t i) { return 0x1000'0000u + static_cast<std::uint32_t>(i); }

template <class P>
std::byte* linkField(std::vector<std::byte>& storage, std::int32_t i) {
    return storage.data() + PAL<P>::LINK_OFFSET + static_cast<std::size_t>(i) * PAL<P>::NODE_SIZE;
}

// Every byte OTHER but the first `links` link fields, which hold words.
template <class P>
std::vector<std::byte> storageWith(const std::vector<std::uint32_t>& words) {
    std::vector<std::byte> storage(sizeof(PAL<P>), OTHER);
    for (std::size_t i = 0; i < words.size(); ++i)
        std::memcpy(linkField<P>(storage, static_cast<std::int32_t>(i)), &words[i], sizeof words[i]);
    return storage;
}

// The link words after the batch, shifted as a packed array.
std::vector<std::uint32_t> shiftedArray(const Batch& b, std::vector<std::uint32_t> words) {
    const std::vector<std::int32_t> indices = drawIndices(b);
    for (std::int32_t k = 0; k < b.n; ++k) {
        const std::int32_t index = indices[static_cast<std::size_t>(k)];
        const auto at = words.begin() + index;
        const auto end = at + behind(b, k, index);
        if (b.operation == Operation::Insert) {
            std::copy_backward(at, end, end + 1);
        } else {
            std::copy(at + 1, end + 1, at);
        }
    }
    return words;
}

template <class P, class Shift>
void expectPlainShift(Shift shift, const Batch& b) {
    // An insertion batch ends with b.n elements, a deletion batch starts with them.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(b.n));
    for (std::int32_t i = 0; i < b.n; ++i) words[static_cast<std::size_t>(i)] = numbered(i);
    std::vector<std::byte> storage = storageWith<P>(words);
    shift(storage.data(), b, drawIndices(b));
    const std::vector<std::byte> expected = storageWith<P>(shiftedArray(b, words));
    const auto differs = std::mismatch(storage.begin(), storage.end(), expected.begin()).first - storage.begin();
    EXPECT_EQ(differs, std::ssize(storage)) << "byte " << differs << ", in slot " << differs / PAL<P>::NODE_SIZE;
}

template <class P>
class LinkFloorTest : public ::testing::Test {};
using Payloads = ::testing::Types<Payload77, Payload870>;
TYPED_TEST_SUITE(LinkFloorTest, Payloads);

TYPED_TEST(LinkFloorTest, BothDirectionsMoveTheLinksOfAPlainShift) {
    using P = TypeParam;
    for (Operation op : {Operation::Insert, Operation::Delete}) {
        for (Order order : {Order::Start, Order::Random, Order::End}) {
            // Odd and even sizes, the smallest batches and a full one.
            for (std::int32_t n : {1, 2, 3, 64, 65, SUPPORTED_NODES}) {
                const Batch b{op, order, n};
                SCOPED_TRACE(::testing::Message() << (op == Operation::Insert ? "insert" : "delete") << " order "
                                                  << static_cast<int>(order) << " n " << n);
                {
                    SCOPED_TRACE("alternating");
                    expectPlainShift<P>(shiftLinks<P>, b);
                }
                {
                    SCOPED_TRACE("one way");
                    expectPlainShift<P>(shiftLinksOneWay<P>, b);
                }
            }
        }
    }
}

}  // namespace
}  // namespace palbench::micro
