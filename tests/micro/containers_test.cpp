// The harness's own containers and homes: index_vector and index_devector
// hold the sequence a std::vector would, reuse slots as the PAL does and never
// allocate, and index_devector shifts the shorter side; the homes build
// containers where the harness says they live.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "bench/payload.hpp"
#include "micro/containers.hpp"
#include "micro/homes.hpp"
#include "micro/index_vector.hpp"
#include "pal/pal.hpp"

namespace palbench::micro {
namespace {

using Record = PayloadRecord<12>;

Record record(std::uint32_t value) {
    Record r{};
    std::memcpy(r.text, &value, sizeof value);
    return r;
}

std::uint32_t valueOf(const Record& r) {
    std::uint32_t value;
    std::memcpy(&value, r.text, sizeof value);
    return value;
}

constexpr std::int32_t CAPACITY = 64;

template <class Index>
std::vector<std::uint32_t> contents(const Index& v) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(valueOf(v[i]));
    return out;
}

// Steps: a position (taken modulo the size, or size + 1 for an insertion)
// and whether to insert there or erase.
struct Step {
    bool insert;
    std::uint32_t position;
};

template <class Index>
class IndexSequenceTest : public ::testing::Test {};
using Indexes = ::testing::Types<IndexVector<Record, CAPACITY>
#if PALBENCH_MICRO_DEVECTOR
                                 ,
                                 IndexDevector<Record, CAPACITY>
#endif
                                 >;
TYPED_TEST_SUITE(IndexSequenceTest, Indexes);

TYPED_TEST(IndexSequenceTest, HoldsTheSequenceAVectorHolds) {
    const std::vector<std::vector<Step>> scripts = {
        {{true, 0}, {true, 0}, {true, 0}, {false, 0}, {true, 1}},              // at the front
        {{true, 0}, {true, 1}, {true, 2}, {false, 2}, {true, 2}, {false, 0}},  // at the back
        {{true, 0}, {true, 1}, {true, 1}, {true, 2}, {false, 1}, {true, 3}, {false, 2}, {false, 0}, {true, 1}},
    };
    for (std::size_t s = 0; s < scripts.size(); ++s) {
        SCOPED_TRACE(s);
        TypeParam v;
        std::vector<std::uint32_t> model;
        std::uint32_t next = 100;
        for (const Step& step : scripts[s]) {
            if (step.insert) {
                const auto at = step.position % (model.size() + 1);
                v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), record(next));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), next++);
            } else {
                const auto at = step.position % model.size();
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ASSERT_EQ(contents(v), model);
        }
    }
}

TYPED_TEST(IndexSequenceTest, ReusesTheSlotErasedLastAndNeverReallocates) {
    TypeParam v;
    for (std::uint32_t i = 0; i < 4; ++i) v.push_back(record(i));
    const Record* second = &v[1];
    const Record* third = &v[2];
    v.erase(v.begin() + 1);  // frees the second slot
    v.erase(v.begin() + 1);  // frees the third: now the top of the stack
    v.insert(v.begin(), record(7));
    EXPECT_EQ(&v[0], third);
    v.insert(v.begin(), record(8));
    EXPECT_EQ(&v[0], second);
    EXPECT_EQ(contents(v), (std::vector<std::uint32_t>{8, 7, 0, 3}));
    // Filled to capacity at the front, the reserved index is never moved
    // elsewhere: a vector's first slot number stays where it was, a
    // double-ended array's moves down one place an insertion.
    constexpr bool DOUBLE_ENDED = !std::is_same_v<TypeParam, IndexVector<Record, CAPACITY>>;
    const std::uint32_t* const before = &*v.begin();
    std::ptrdiff_t inserted = 0;
    for (; v.size() < static_cast<std::size_t>(CAPACITY); ++inserted) v.insert(v.begin(), record(9));
    EXPECT_EQ(&*v.begin(), before - (DOUBLE_ENDED ? inserted : 0));
}

#if PALBENCH_MICRO_DEVECTOR
// index_devector shifts the slot numbers between the index and the nearer
// end, as the cost rule it is counted by says: an operation in the front half
// moves the first slot number's place, one in the back half leaves it.
TEST(IndexDevector, ShiftsTheShorterSide) {
    IndexDevector<Record, CAPACITY> v;
    for (std::uint32_t i = 0; i < 10; ++i) v.push_back(record(i));
    const auto front = [&] { return &*v.begin(); };
    const std::uint32_t* first = front();
    v.insert(v.begin() + 6, record(20));  // back half (6 >= 10 / 2): the back moves
    EXPECT_EQ(front(), first);
    v.insert(v.begin() + 4, record(21));  // front half (4 < 11 / 2): the front moves down one place
    EXPECT_EQ(front(), first - 1);
    first = front();
    v.erase(v.begin() + 2);  // front half: the front moves up one place
    EXPECT_EQ(front(), first + 1);
    first = front();
    v.erase(v.begin() + 8);  // back half of 11
    EXPECT_EQ(front(), first);
    EXPECT_EQ(contents(v), (std::vector<std::uint32_t>{0, 1, 3, 21, 4, 5, 20, 6, 8, 9}));
}
#endif

TEST(Homes, BuildInStorageAndTakeListNodesFromTheBlockOnly) {
    Blocks blocks;
    {
        InStorage<PAL<PayloadRecord<870>>> pal(blocks);
        EXPECT_EQ(static_cast<void*>(&*pal), static_cast<void*>(blocks.storage.data()));
    }
    {
        InStorage<IndexVector<PayloadRecord<870>, PAL<PayloadRecord<870>>::CAPACITY>> index(blocks);
        EXPECT_EQ(static_cast<void*>(&*index), static_cast<void*>(blocks.storage.data()));
    }
    // The node block holds a PAL's capacity of nodes for every payload, and
    // the capacity its home says, and not a great many more: past it the
    // list throws rather than call the heap.
    const auto fill = [&]<class P>() {
        InNodeBlock<P> home(blocks);
        const auto limit = static_cast<std::int64_t>(NODE_BYTES / sizeof(P));  // more than the block can hold
        std::int64_t held = 0;
        try {
            for (; held < limit; ++held) (*home).push_back(sampleOf<P>());
        } catch (const std::bad_alloc&) {
        }
        EXPECT_GE(held, PAL<P>::CAPACITY) << sizeof(P);
        EXPECT_GE(held, InNodeBlock<P>::CAPACITY) << sizeof(P) << ": the home holds less than it says";
        EXPECT_LT(held, limit) << sizeof(P);
    };
    fill.template operator()<PayloadRecord<77>>();
    fill.template operator()<PayloadRecord<870>>();
}

}  // namespace
}  // namespace palbench::micro
