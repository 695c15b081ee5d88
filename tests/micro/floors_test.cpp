#include "micro/floors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/payload.hpp"
#include "bench/phases.hpp"
#include "micro/containers.hpp"
#include "pal/pal_view.hpp"

namespace palbench::micro {
namespace {

// A floor that did less than a container of its layout must do would be a
// limit no container has to meet. So the link floors must do exactly the
// moves of a plain shift of the links, whatever the order they do them in:
// the storage starts with a distinct word in every link field and a fixed
// byte everywhere else; after the batch the link fields must hold what
// shifting an array of those words gives, and every other byte must be as it
// was. Where a floor stores records too, it must leave what the PAL leaves.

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

template <class P>
void expectSameBytes(const std::vector<std::byte>& storage, const std::vector<std::byte>& expected) {
    const auto differs = std::mismatch(storage.begin(), storage.end(), expected.begin()).first - storage.begin();
    EXPECT_EQ(differs, std::ssize(storage)) << "byte " << differs << ", in slot " << differs / PAL<P>::NODE_SIZE;
}

// The floor of that name.
template <class P>
const Floor& floorNamed(std::string_view name) {
    const auto found = std::find_if(FLOORS<P>.begin(), FLOORS<P>.end(), [&](const Floor& f) { return f.name == name; });
    if (found == FLOORS<P>.end()) throw std::out_of_range("no floor named " + std::string(name));
    return *found;
}

// The bytes of the sample the containers' phases below store.
template <class P>
const std::byte* sampleBytes() {
    return reinterpret_cast<const std::byte*>(&sampleOf<P>());
}

template <class P>
void expectPlainShift(const Floor& floor, const Batch& b) {
    // An insertion batch ends with b.n elements, a deletion batch starts with them.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(b.n));
    for (std::int32_t i = 0; i < b.n; ++i) words[static_cast<std::size_t>(i)] = numbered(i);
    std::vector<std::byte> storage = storageWith<P>(words);
    floorBatch(storage.data(), sampleBytes<P>(), floor, b, Collect::Off);
    const std::vector<std::byte> expected = storageWith<P>(shiftedArray(b, words));
    expectSameBytes<P>(storage, expected);
}

template <class P>
class FloorTest : public ::testing::Test {};
using Payloads = ::testing::Types<PayloadRecord<77>, PayloadRecord<870>>;
TYPED_TEST_SUITE(FloorTest, Payloads);

// Odd and even sizes, the smallest batches and a full one, in every order
// that has floors.
template <class F>
void forEachBatch(Operation op, F check) {
    for (Order order : {Order::Start, Order::Random}) {
        for (std::int32_t n : {1, 2, 3, 64, 65, SUPPORTED_NODES}) {
            const Batch b{op, order, n};
            SCOPED_TRACE(::testing::Message() << (op == Operation::Insert ? "insert" : "delete") << " order "
                                              << static_cast<int>(order) << " n " << n);
            check(b);
        }
    }
}

TYPED_TEST(FloorTest, TheOneWayFloorMovesTheLinksOfAPlainShift) {
    for (Operation op : {Operation::Insert, Operation::Delete})
        forEachBatch(
            op, [](const Batch& b) { expectPlainShift<TypeParam>(floorNamed<TypeParam>("floor_links_oneway"), b); });
}

TYPED_TEST(FloorTest, TheLinkFloorErasesAsAPlainShiftAndDropsTheErasedLink) {
    forEachBatch(Operation::Delete,
                 [](const Batch& b) { expectPlainShift<TypeParam>(floorNamed<TypeParam>("floor_links"), b); });
}

// An insertion batch of the link floor leaves every byte of the arena as the
// PAL's insertion phase leaves it from the same seed: the same records in the
// same nodes, the same links, the gaps and the untaken slots unwritten.
TYPED_TEST(FloorTest, TheLinkFloorInsertsAsThePal) {
    using P = TypeParam;
    forEachBatch(Operation::Insert, [](const Batch& b) {
        std::vector<std::byte> palStorage(sizeof(PAL<P>), OTHER);
        auto* pal = ::new (palStorage.data()) PAL<P>;  // leaves the arena as it was
        CRand::seed(BATCH_SEED);
        CRand draw;
        insertPhase(*pal, sampleOf<P>(), b.order, b.n, draw);
        const std::span<const std::byte> arena = PalView<P>{*pal}.arena();
        std::vector<std::byte> storage(arena.size(), OTHER);
        floorBatch(storage.data(), sampleBytes<P>(), floorNamed<P>("floor_links"), b, Collect::Off);
        expectSameBytes<P>(storage, {arena.begin(), arena.end()});
    });
}

// The memmove floor leaves the records a vector holds: after an insertion
// batch, the vector's records from the same seed, and every byte past them
// as it was; after a deletion batch, the records of a plain shift of an
// array, the tail it leaves included.
template <class P>
P numberedRecord(std::uint32_t i) {
    P record{};
    std::memcpy(record.text, &i, sizeof i);
    return record;
}

template <class P>
std::vector<std::byte> bytesOf(const std::vector<P>& records, std::size_t size) {
    std::vector<std::byte> bytes(size, OTHER);
    std::memcpy(bytes.data(), records.data(), records.size() * sizeof(P));
    return bytes;
}

TYPED_TEST(FloorTest, TheMemmoveFloorLeavesTheRecordsOfAVector) {
    using P = TypeParam;
    forEachBatch(Operation::Insert, [](const Batch& b) {
        std::vector<P> vector;
        CRand::seed(BATCH_SEED);
        CRand draw;
        insertPhase(vector, sampleOf<P>(), b.order, b.n, draw);
        std::vector<std::byte> storage(sizeof(PAL<P>), OTHER);
        floorBatch(storage.data(), sampleBytes<P>(), floorNamed<P>("floor_memmove"), b, Collect::Off);
        expectSameBytes<P>(storage, bytesOf(vector, storage.size()));
    });
    forEachBatch(Operation::Delete, [](const Batch& b) {
        std::vector<P> records;
        for (std::int32_t i = 0; i < b.n; ++i) records.push_back(numberedRecord<P>(static_cast<std::uint32_t>(i)));
        std::vector<std::byte> storage = bytesOf(records, sizeof(PAL<P>));
        floorBatch(storage.data(), sampleBytes<P>(), floorNamed<P>("floor_memmove"), b, Collect::Off);
        const std::vector<std::int32_t> indices = drawIndices(b);
        for (std::int32_t k = 0; k < b.n; ++k) {
            const auto at = records.begin() + indices[static_cast<std::size_t>(k)];
            std::copy(at + 1, at + 1 + behind(b, k, indices[static_cast<std::size_t>(k)]), at);
        }
        expectSameBytes<P>(storage, bytesOf(records, storage.size()));
    });
}

// A floor bounds only containers of its own layout: each named is a
// container of the list, and pays for a batch in the floor's unit, so that
// it does the floor's moves and more; so does the container whose layout it
// is said to be the floor of. The end order has no floors.
TYPED_TEST(FloorTest, BoundsOnlyContainersOfItsLayout) {
    std::vector<std::pair<std::string, Cost>> containers;
    forEachContainer<TypeParam>([&]<class Peer>() { containers.emplace_back(Peer::name, Peer::cost); });
    std::size_t bounded = 0;
    const auto named = [&](std::string_view name) {
        return std::find_if(containers.begin(), containers.end(), [&](const auto& c) { return c.first == name; });
    };
    for (const Floor& floor : FLOORS<TypeParam>) {
        const auto layout = named(floor.layout);
        ASSERT_NE(layout, containers.end()) << floor.name << " is of " << floor.layout << ", not a container";
        EXPECT_EQ(layout->second, floor.cost) << floor.name << " is of " << floor.layout << ", of another layout";
        std::string_view rest = floor.bounds;
        while (!rest.empty()) {
            const std::string_view name = rest.substr(0, rest.find(','));
            rest.remove_prefix(std::min(rest.size(), name.size() + 1));
            const auto found = named(name);
            ASSERT_NE(found, containers.end()) << floor.name << " bounds " << name << ", not a container";
            EXPECT_EQ(found->second, floor.cost) << floor.name << " bounds " << name << ", of another layout";
            ++bounded;
        }
    }
    EXPECT_EQ(floorNamed<TypeParam>("floor_links").bounds, "pal");
    EXPECT_GE(bounded, PALBENCH_MICRO_STATIC_VECTOR ? 2u : 1u);
    EXPECT_TRUE(hasFloors(Order::Start) && hasFloors(Order::Random));
    EXPECT_FALSE(hasFloors(Order::End));
}

}  // namespace
}  // namespace palbench::micro
