/*
 * Checks the PAL container against a simple model and against the raw bytes of its arena.
 * Compile-time assertions fix the slot layout first; the tests then change a PAL held in a PalIn
 * and read counts, links and slots back through its view. Records are made from a number, the tag,
 * so the model can follow tags and slots while the test rebuilds any record it needs to compare.
 * Storage prefilled with a known byte shows writes to places that should be untouched, and fresh
 * storage runs the same histories without that check. The death tests at the end depend on
 * assertions and skip themselves when NDEBUG is defined.
 */
#include "pal/pal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/payload.hpp"
#include "pal/pal_view.hpp"
#include "tests/support/pal_arena.hpp"
#include "tests/support/pal_model.hpp"
#include "tests/support/pal_storage.hpp"

namespace palbench {
namespace {

// The slot layout for every payload type, on every target: where the link
// begins, the slot size and the number of slots in the arena.
template <class P>
constexpr bool palLayoutIs(std::size_t linkOffset, std::int32_t nodeSize, std::int32_t capacity) {
    return PAL<P>::LINK_OFFSET == linkOffset && PAL<P>::NODE_SIZE == nodeSize && PAL<P>::CAPACITY == capacity;
}
// The link begins at the payload size rounded up to a multiple of 4, and takes 4 bytes itself: 77
// becomes 80, the slot 84, and 2,000,000 / 84 gives 23,809 whole slots. A size such as 540 is
// already a multiple and leaves no gap.
static_assert(palLayoutIs<PayloadRecord<77>>(80, 84, 23809));
static_assert(palLayoutIs<PayloadRecord<110>>(112, 116, 17241));
static_assert(palLayoutIs<PayloadRecord<210>>(212, 216, 9259));
static_assert(palLayoutIs<PayloadRecord<325>>(328, 332, 6024));
static_assert(palLayoutIs<PayloadRecord<435>>(436, 440, 4545));
static_assert(palLayoutIs<PayloadRecord<540>>(540, 544, 3676));
static_assert(palLayoutIs<PayloadRecord<650>>(652, 656, 3048));
static_assert(palLayoutIs<PayloadRecord<760>>(760, 764, 2617));
static_assert(palLayoutIs<PayloadRecord<870>>(872, 876, SUPPORTED_NODES));

using support::FILL;
using support::holds;
using support::PalIn;
using support::recordFor;
using support::Storage;

template <class T>
class PalTest : public ::testing::Test {};
// The smallest and largest records, and one with the widest gap (3 bytes).
using Payloads = ::testing::Types<PayloadRecord<77>, PayloadRecord<325>, PayloadRecord<870>>;
TYPED_TEST_SUITE(PalTest, Payloads);

TYPED_TEST(PalTest, ConstructionLeavesTheArenaUntouched) {
    PalIn<TypeParam> pal;
    const auto v = pal.view();
    EXPECT_EQ(v.count(), 0);
    EXPECT_EQ(v.used(), 0);
    EXPECT_EQ(v.nodeSize(), PAL<TypeParam>::NODE_SIZE);
    EXPECT_EQ(v.capacity(), ARENA_BYTES / PAL<TypeParam>::NODE_SIZE);
    // The helpers return an empty string when nothing is wrong, so a failure prints the
    // description of what differs. Here it means that construction wrote nothing into the arena,
    // not even zeros.
    EXPECT_EQ(support::unwrittenMismatch(v, FILL), "");
}

TYPED_TEST(PalTest, FirstInsertFillsSlotZero) {
    PalIn<TypeParam> pal;
    const auto record = recordFor<TypeParam>(7);
    EXPECT_TRUE(pal->insert(record, 0));
    const auto v = pal.view();
    EXPECT_EQ(v.count(), 1);
    EXPECT_EQ(v.used(), 1);
    // A link maps a position to the slot that holds its record, so position 0 names slot 0 after
    // the first insert.
    EXPECT_EQ(v.link(0), 0u);
    EXPECT_TRUE(holds(v, 0, record));
    EXPECT_EQ(support::unwrittenMismatch(v, FILL), "");
}

// Long random runs of inserts and erases at the front, the back and anywhere
// between, through empty and (for large records) full, checked step by step.
template <class T>
void runAgainstModel(Storage storage) {
    PalIn<T> pal(storage);
    support::PalModel<T> model;
    // The fixed seed makes a run repeatable, so the step number in a failure message is enough to
    // find the same state again.
    std::mt19937 rng(20261222);
    // Records of 870 bytes meet their real capacity of 2283 here, while the smaller ones turn back
    // at 2400, far below theirs.
    const std::int32_t ceiling = std::min<std::int32_t>(PAL<T>::CAPACITY, 2400);
    // The direction changes at empty and at the ceiling and holds in between. With 80 inserts in
    // 100 steps the count gains about 0.6 a step, so climbing to 2400 takes some 4,000 of the
    // 8,000 steps.
    bool growing = true;
    bool refusedAtFull = false;  // each time it is full, one insert is tried first
    int refusals = 0;
    for (std::uint32_t step = 0; step < 8'000; ++step) {
        const std::int32_t count = pal.view().count();
        if (count == 0) growing = true;
        if (count >= ceiling) growing = false;
        const bool full = count == PAL<T>::CAPACITY;
        if (!full) refusedAtFull = false;
        // An empty container must insert, as there is nothing to erase. A full one tries a single
        // insert, which has to be refused, and after that must erase; without the flag it would
        // either never test a refusal or never leave the full state. In the other cases the
        // direction sets the odds.
        const bool doInsert = count == 0 || (full && !refusedAtFull) || (!full && rng() % 100 < (growing ? 80u : 20u));
        const std::uint32_t kind = rng() % 3;  // front, back, anywhere
        if (doInsert) {
            // An insert has count + 1 valid positions, the last of them an append.
            const std::int32_t pos = kind == 0 ? 0 : kind == 1 ? count : static_cast<std::int32_t>(rng() % (count + 1));
            const T record = recordFor<T>(step);
            const bool accepted = pal->insert(record, pos);
            // The model's insert also changes the model, so it has to run exactly once a step,
            // refused or not. The step number doubles as the record's tag.
            ASSERT_EQ(accepted, model.insert(step, pos)) << "step " << step;
            if (!accepted) {
                refusedAtFull = true;
                ++refusals;
            } else {
                // The model predicts the very slot the PAL must have filled, so choosing another
                // free slot fails even when the order of the elements is right.
                const auto slot = model.sequence[static_cast<std::size_t>(pos)];
                ASSERT_TRUE(holds(pal.view(), slot, record)) << "step " << step;
            }
        } else {
            // The count is at least 1 here, because an empty container takes the insert branch;
            // the remainder is therefore defined.
            const std::int32_t pos = kind == 0 ? 0 : kind == 1 ? count - 1 : static_cast<std::int32_t>(rng() % count);
            pal->erase(pos);
            model.erase(pos);
        }
        ASSERT_EQ(model.mismatch(pal.view()), "") << "step " << step;
    }
    // Holds for the 870-byte records alone, as 2283 lies below 2400. It guards against a run that
    // passes without ever testing a refusal.
    if (PAL<T>::CAPACITY <= ceiling) {
        EXPECT_GT(refusals, 0) << "the run never reached a full container";
    }
    const auto v = pal.view();
    // Goes through slots and not positions, so the freed ones count too: an erase must leave the
    // record's bytes as they were last written.
    for (std::int32_t k = 0; k < v.used(); ++k)
        EXPECT_TRUE(holds(v, static_cast<std::uint32_t>(k), recordFor<T>(model.tagOfSlot[k]))) << "slot " << k;
    if (pal.prefilled()) {
        EXPECT_EQ(support::unwrittenMismatch(v, FILL), "");
    }
}

TYPED_TEST(PalTest, AgreesWithTheModelStepByStep) {
    for (Storage storage : {Storage::Prefilled, Storage::Fresh}) {
        SCOPED_TRACE(storage == Storage::Fresh ? "fresh storage" : "prefilled storage");
        runAgainstModel<TypeParam>(storage);
    }
}

// The shifts run upward at some counts and downward at others, so every
// position of small containers, at odd and even counts, with and without
// parked free nodes, meets both. Each case is built afresh by the same
// history (appends, then erasures at the front) in the PAL and the model, and
// checked after its one operation.
TYPED_TEST(PalTest, EveryPositionAtOddAndEvenCountsAgreesWithTheModel) {
    using T = TypeParam;
    // A shape of count 3 with 2 parked is built from 5 appends and 2 erasures at the front.
    struct Shape {
        std::int32_t count;
        std::int32_t parked;  // free nodes on the stack past the end
    };
    enum class Op { Insert, Erase };
    std::vector<Shape> shapes;
    for (std::int32_t count = 0; count <= 5; ++count)
        for (std::int32_t parked : {0, 2}) shapes.push_back({count, parked});
    for (Storage storage : {Storage::Prefilled, Storage::Fresh}) {
        for (const Shape& shape : shapes) {
            for (Op op : {Op::Insert, Op::Erase}) {
                // An empty container allows one insert and no erase. Over counts 0 to 5 that makes
                // 21 inserts and 15 erases, and with two parked counts and two storages 144 cases.
                const std::int32_t positions = op == Op::Insert ? shape.count + 1 : shape.count;
                for (std::int32_t pos = 0; pos < positions; ++pos) {
                    SCOPED_TRACE(::testing::Message() << (storage == Storage::Fresh ? "fresh" : "prefilled")
                                                      << " count " << shape.count << " parked " << shape.parked
                                                      << (op == Op::Insert ? " insert at " : " erase at ") << pos);
                    PalIn<T> pal(storage);
                    support::PalModel<T> model;
                    std::uint32_t tag = 0;
                    // The tag ends one past those used, ready for the record of the operation
                    // itself: with count 3 and 2 parked, tags 0 to 4 go in, 2 to 4 remain, and the
                    // insert under test brings 5.
                    for (std::int32_t i = 0; i < shape.count + shape.parked; ++i, ++tag) {
                        ASSERT_TRUE(pal->insert(recordFor<T>(tag), i));
                        ASSERT_TRUE(model.insert(tag, i));
                    }
                    for (std::int32_t i = 0; i < shape.parked; ++i) {
                        pal->erase(0);
                        model.erase(0);
                    }
                    // Separates a fault in building the case from one in the operation being
                    // tested.
                    ASSERT_EQ(model.mismatch(pal.view()), "") << "before the operation";
                    if (op == Op::Insert) {
                        ASSERT_TRUE(pal->insert(recordFor<T>(tag), pos));
                        ASSERT_TRUE(model.insert(tag, pos));
                        EXPECT_TRUE(
                            holds(pal.view(), model.sequence[static_cast<std::size_t>(pos)], recordFor<T>(tag)));
                    } else {
                        pal->erase(pos);
                        model.erase(pos);
                    }
                    EXPECT_EQ(model.mismatch(pal.view()), "");
                    if (pal.prefilled()) {
                        EXPECT_EQ(support::unwrittenMismatch(pal.view(), FILL), "");
                    }
                }
            }
        }
    }
}

TYPED_TEST(PalTest, ErasedNodesAreReusedLastErasedFirst) {
    using T = TypeParam;
    PalIn<T> pal;
    for (std::int32_t i = 0; i < 10; ++i) pal->insert(recordFor<T>(i), i);
    // The view reads the live object, so it is taken once and shows the links as they stand after
    // each later change.
    const auto v = pal.view();
    // Ten appends name slots 0 to 9 in order, so this is slot 3. Erasing position 3 moves slot 6
    // to position 5, and that is the slot the second erase frees; the stack then reads 6, 3 from
    // position 8 on.
    const auto nodeAt3 = v.link(3);
    pal->erase(3);
    const auto nodeAt5 = v.link(5);  // after the first erase
    pal->erase(5);
    EXPECT_EQ(v.link(8), nodeAt5);  // top of the free stack, just past the end
    EXPECT_EQ(v.link(9), nodeAt3);
    ASSERT_TRUE(pal->insert(recordFor<T>(100), 0));
    ASSERT_TRUE(pal->insert(recordFor<T>(101), 0));
    // The first insert took slot 6 and the second, also at the front, took slot 3 and pushed 6 to
    // position 1. No fresh slot was needed, so used stays at 10.
    EXPECT_EQ(v.link(1), nodeAt5);
    EXPECT_EQ(v.link(0), nodeAt3);
    EXPECT_EQ(v.used(), 10);
    EXPECT_TRUE(holds(v, nodeAt5, recordFor<T>(100)));
    EXPECT_TRUE(holds(v, nodeAt3, recordFor<T>(101)));
    EXPECT_EQ(support::unwrittenMismatch(v, FILL), "");
}

TEST(PalFull, AcceptsExactlyItsCapacityAndRefusesWithoutAnyChange) {
    using T = PayloadRecord<870>;
    static_assert(PAL<T>::CAPACITY == SUPPORTED_NODES);
    PalIn<T> pal;
    // Every third insert goes to the front and the others append, so the full container's links
    // are not simply in slot order.
    for (std::int32_t i = 0; i < SUPPORTED_NODES; ++i)
        ASSERT_TRUE(pal->insert(recordFor<T>(i), i % 3 == 0 ? 0 : i)) << i;
    const auto v = pal.view();
    EXPECT_EQ(v.count(), SUPPORTED_NODES);
    EXPECT_EQ(v.used(), SUPPORTED_NODES);

    // Copies the bytes of the whole object, counters included, so that a refused insert that
    // altered anything at all is noticed.
    const std::vector<std::byte> before(reinterpret_cast<const std::byte*>(&*pal),
                                        reinterpret_cast<const std::byte*>(&*pal) + sizeof(PAL<T>));
    for (std::int32_t pos : {0, SUPPORTED_NODES / 2, SUPPORTED_NODES})
        EXPECT_FALSE(pal->insert(recordFor<T>(9999), pos)) << pos;
    const std::vector<std::byte> after(reinterpret_cast<const std::byte*>(&*pal),
                                       reinterpret_cast<const std::byte*>(&*pal) + sizeof(PAL<T>));
    EXPECT_TRUE(before == after) << "a refused insert changed the object";

    // One erase makes room again: the freed node is filled, no fresh slot taken.
    const auto freed = v.link(100);
    pal->erase(100);
    ASSERT_TRUE(pal->insert(recordFor<T>(5000), 7));
    EXPECT_EQ(v.link(7), freed);
    EXPECT_EQ(v.used(), v.capacity());
    EXPECT_TRUE(holds(v, freed, recordFor<T>(5000)));
    // The single freed place is taken again, so the container is back at its limit and must
    // refuse.
    EXPECT_FALSE(pal->insert(recordFor<T>(5001), 0));
    EXPECT_TRUE(v.invariantError().empty()) << v.invariantError();
}

// Fill with SUPPORTED_NODES appends, then empty by each order of erasure.
TEST(PalFillAndEmpty, LeavesEverySlotNamedOnce) {
    enum class Where { Start, End, Random };
    for (Where where : {Where::Start, Where::End, Where::Random}) {
        SCOPED_TRACE(static_cast<int>(where));
        PalIn<PayloadRecord<540>> pal(Storage::Fresh);
        // These records leave room for 3676 slots, so all 2283 appends fit.
        for (std::int32_t i = 0; i < SUPPORTED_NODES; ++i) ASSERT_TRUE(pal->insert(sampleOf<PayloadRecord<540>>(), i));
        std::mt19937 rng(7);
        // c is the count before each erase: c - 1 names the last element, and the remainder by c
        // is a valid position as long as c is at least 1.
        for (std::int32_t c = SUPPORTED_NODES; c > 0; --c) {
            pal->erase(where == Where::Start ? 0 : where == Where::End ? c - 1 : static_cast<std::int32_t>(rng() % c));
        }
        const auto v = pal.view();
        EXPECT_EQ(v.count(), 0);
        EXPECT_EQ(v.used(), SUPPORTED_NODES);
        std::vector<std::uint32_t> links;
        // With no elements left, the positions read here are all on the free stack; used still
        // covers them, since erasing does not lower it.
        for (std::int32_t i = 0; i < SUPPORTED_NODES; ++i) links.push_back(v.link(i));
        std::vector<std::uint32_t> slots(SUPPORTED_NODES);
        std::iota(slots.begin(), slots.end(), 0u);
        // A slot lost or parked twice would break the permutation, and later inserts would then
        // lose space or overwrite a live record.
        EXPECT_TRUE(std::is_permutation(links.begin(), links.end(), slots.begin()));
        if (where == Where::End) {
            EXPECT_EQ(links, slots);  // each node parked where it stood
        }
    }
}

TEST(PalPositionsDeathTest, OutOfRangePositionsAreCaughtInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "positions are checked by assertions, which this build leaves out";
#endif
    // Allocated on the heap because the object contains its whole arena, about 2 MB, which could
    // overflow a small stack.
    auto pal = std::make_unique<PAL<PayloadRecord<77>>>();
    pal->insert(sampleOf<PayloadRecord<77>>(), 0);
    // With one element, inserts are valid at 0 and 1 and an erase at 0, so 2 and 1 are the first
    // positions past the end. Each death statement runs in a child process, so the count here
    // stays 1 for the next.
    EXPECT_DEATH(pal->insert(sampleOf<PayloadRecord<77>>(), 2), "insert position out of range");
    EXPECT_DEATH(pal->insert(sampleOf<PayloadRecord<77>>(), -1), "insert position out of range");
    EXPECT_DEATH(pal->erase(1), "erase position out of range");
    EXPECT_DEATH(pal->erase(-1), "erase position out of range");
}

// A link broken behind the container's back (a stray write into its arena)
// stops a debug build at the next insert or erase, which names what broke.
TEST(PalInvariantsDeathTest, ABrokenLinkStopsTheNextMutationInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the invariants are asserted in debug builds only";
#endif
    using P = PayloadRecord<77>;
    const struct {
        const char* what;
        // Link 1 held slot 1 before. Writing 0 repeats the slot of link 0, and 7 lies beyond the 3
        // slots taken so far.
        std::uint32_t link1;  // written over link[1] of a PAL of 3 elements
        const char* says;
    } planted[] = {
        {"a slot named twice", 0, "slot 0 is named twice"},
        {"an untaken slot named", 7, "link 1 names an untaken slot"},
    };
    for (const auto& fault : planted) {
        SCOPED_TRACE(fault.what);
        PalIn<P> pal;
        for (std::int32_t i = 0; i < 3; ++i) ASSERT_TRUE(pal->insert(sampleOf<P>(), i));
        ASSERT_EQ(pal.view().invariantError(), "");
        // The view hands out constant bytes, so the cast is needed to plant the fault; memcpy then
        // writes the link as plain bytes.
        auto* link1 = const_cast<std::byte*>(support::linkAddressIn<P>(pal.view().arena(), 1));
        std::memcpy(link1, &fault.link1, sizeof fault.link1);
        // The view reports the fault as text without stopping the program, which confirms the
        // planted link before the death checks rely on it.
        EXPECT_EQ(pal.view().invariantError(), fault.says);
        // The last position, whose own links the operation leaves alone.
        EXPECT_DEATH(pal->insert(sampleOf<P>(), 3), std::string("PAL invariant broken after insert: ") + fault.says);
        // The insert above died in a child process, so this PAL still has 3 elements and position
        // 2 is its last.
        EXPECT_DEATH(pal->erase(2), std::string("PAL invariant broken after erase: ") + fault.says);
    }
}

}  // namespace
}  // namespace palbench
