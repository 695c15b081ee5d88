// The traversal, access and mix cases' machinery: every container replays
// a script into the sequence a plain vector holds and reads it back in
// order and by position; the scripts have the shapes their names promise;
// the counting twins count what each container holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "bench/payload.hpp"
#include "micro/containers.hpp"
#include "micro/homes.hpp"
#include "micro/memory.hpp"
#include "micro/payloads.hpp"
#include "micro/reads.hpp"
#include "micro/scripts.hpp"
#include "pal/pal.hpp"
#include "tests/support/word_sizes.hpp"

namespace palbench::micro {
namespace {

using P = PayloadRecord<77>;

// The key overwrites the leading bytes of a copy of the sample, so two such records differ in
// those bytes alone and the shared sample stays as it was.
P withKey(Key key) {
    P record = sampleOf<P>();
    std::memcpy(record.text, &key, sizeof key);
    return record;
}

// Builds the script's container with a key of its own in every record
// (0, 1, ... in the order inserted); returns the sum the traversals read.
template <class C>
Key replayDistinct(C& container, const Script& script) {
    // The initial fill appends at position i and uses up keys 0 to start - 1. The replayed inserts
    // count on from there: with a start of 1141, the callback's k = 0 yields key 1141.
    for (std::int32_t i = 0; i < script.start; ++i) insertAt(container, withKey(static_cast<Key>(i)), i);
    return replay(container, script.steps,
                  [&](std::size_t k) { return withKey(static_cast<Key>(script.start) + static_cast<Key>(k)); });
}

// The script number in a failure trace follows this order: the shapes first, then the mixes.
std::vector<Script> everyScript() {
    std::vector<Script> scripts;
    for (Shape shape : SHAPES) scripts.push_back(shapeScript(shape));
    for (Mix mix : MIXES) scripts.push_back(mixScript(mix));
    return scripts;
}

TEST(Uses, EveryContainerReplaysAScriptIntoTheSequenceAVectorHoldsAndReadsItBack) {
    Blocks blocks;
    const std::vector<Script> scripts = everyScript();
    forEachContainer<P>([&]<class Peer>() {
        for (std::size_t s = 0; s < scripts.size(); ++s) {
            SCOPED_TRACE(::testing::Message() << Peer::name << ", script " << s);
            std::vector<P> model;
            // The vector goes through the same template with the same records as the container
            // under test, so a difference in sum or order comes from how the container carries out
            // the steps.
            const Key modelSum = replayDistinct(model, scripts[s]);
            std::vector<Key> expected;
            for (const P& record : model) expected.push_back(keyOf(record));
            // An ASSERT in here returns from this lambda call and not from the whole test.
            ASSERT_EQ(expected.size(), static_cast<std::size_t>(scripts[s].end()));

            // Built inside the loop, so that each script starts with a new container; the blocks
            // are shared by the homes and outlive them.
            typename Peer::Home home(blocks);
            auto& container = *home;
            EXPECT_EQ(replayDistinct(container, scripts[s]), modelSum);
            std::vector<Key> inOrder;
            forEachKey(std::as_const(container), [&](Key key) { inOrder.push_back(key); });
            ASSERT_EQ(inOrder, expected);
            // A stride of 97 keeps the positional reads few: 2283 elements give 24 positions, from
            // 0 to 2231. The last position, 2282, falls between strides and is read on its own
            // below.
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(expected.size()); i += 97)
                ASSERT_EQ(keyAtPosition(std::as_const(container), i), expected[static_cast<std::size_t>(i)]) << i;
            ASSERT_EQ(keyAtPosition(std::as_const(container), static_cast<std::int32_t>(expected.size()) - 1),
                      expected.back());
        }
    });
}

// Walks a script, checking every position against the size before its step.
struct Walk {
    // Both begin at the script's start size, so a script without steps reports that size twice.
    std::int32_t least, most;  // sizes reached
    std::int32_t inserts = 0, erases = 0, traversals = 0;
    // The flags start true and the first contrary step clears them for good, so a script without
    // the steps a flag looks at leaves it true.
    bool queueLike = true;   // inserts at the end, erases at the start
    bool alternates = true;  // erase, insert, erase, ...
    bool traversalEvery100 = true;
};

Walk walk(const Script& script) {
    Walk w{script.start, script.start};
    std::int32_t size = script.start;
    std::int32_t operations = 0;
    for (const Step& step : script.steps) {
        if (step.kind == Step::Traverse) {
            ++w.traversals;
            // The operation count leaves out traversals: a multiple of EDITOR_TRAVERSAL_EVERY
            // inserts and erases must have come before this one. A traversal ahead of the first
            // operation passes too.
            w.traversalEvery100 = w.traversalEvery100 && operations % EDITOR_TRAVERSAL_EVERY == 0;
            continue;
        }
        const bool inserts = step.kind == Step::Insert;
        EXPECT_GE(step.position, 0);
        // An insert may land at size, which appends, while an erase must name an existing element:
        // at size 3 the limits are 3 and 2. At size 0 an erase fails one of the two checks
        // whatever its position.
        EXPECT_LE(step.position, inserts ? size : size - 1);
        w.queueLike = w.queueLike && step.position == (inserts ? size : 0);
        // Operation 0 has to be an erase and operation 1 an insert, so the parity of the count
        // decides which kind is due.
        w.alternates = w.alternates && inserts == (operations % 2 == 1);
        ++(inserts ? w.inserts : w.erases);
        size += inserts ? 1 : -1;
        ++operations;
        w.least = std::min(w.least, size);
        w.most = std::max(w.most, size);
    }
    // The size followed step by step must match the script's own figure, which the replay test
    // takes as the expected length.
    EXPECT_EQ(size, script.end());
    return w;
}

TEST(Scripts, HaveTheShapesTheirNamesSay) {
    const Walk full = walk(shapeScript(Shape::Full));
    EXPECT_EQ(shapeScript(Shape::Full).start, SUPPORTED_NODES);
    EXPECT_EQ(full.inserts + full.erases, 0);

    const Script halfScript = shapeScript(Shape::Half);
    const Walk half = walk(halfScript);
    EXPECT_EQ(halfScript.start, SUPPORTED_NODES);
    EXPECT_EQ(half.erases, 1142);
    EXPECT_EQ(halfScript.end(), 1141);
    // The script holds erases alone, so a false flag means that at least one of them falls
    // elsewhere than at the front.
    EXPECT_FALSE(half.queueLike);

    const Script shuffledScript = shapeScript(Shape::Shuffled);
    const Walk shuffled = walk(shuffledScript);
    EXPECT_EQ(shuffledScript.start, 0);
    EXPECT_EQ(shuffled.inserts, SUPPORTED_NODES);

    for (Mix mix : MIXES) {
        SCOPED_TRACE(mixName(mix));
        const Script script = mixScript(mix);
        const Walk w = walk(script);
        EXPECT_EQ(script.start, 1141);
        EXPECT_EQ(script.operations(), SUPPORTED_NODES);
        EXPECT_GE(w.least, 1);
        EXPECT_LE(w.most, SUPPORTED_NODES);
        EXPECT_GT(w.inserts, 1000);  // the coin is fair: each kind near half
        EXPECT_GT(w.erases, 1000);
        // The equality works both ways: the queue mix must keep the pattern throughout, and the
        // other mixes must break it at least once.
        EXPECT_EQ(w.queueLike, mix == Mix::Queue);
        EXPECT_EQ(w.alternates, mix == Mix::Churn);
        EXPECT_EQ(w.traversals, mix == Mix::Editor ? SUPPORTED_NODES / EDITOR_TRAVERSAL_EVERY : 0);
        EXPECT_TRUE(w.traversalEvery100);
        if (mix == Mix::Churn) {
            // Churn erases first, so the size swings 1141, 1140, 1141 and so on; 2283 operations
            // are an odd number, and the run ends at 1140.
            EXPECT_EQ(w.least, 1140);
            EXPECT_EQ(w.most, 1141);
        }
    }
}

TEST(Scripts, AreTheSameEveryTimeTheyAreDrawn) {
    const auto positions = [](const Script& s) {
        std::vector<std::int32_t> out;
        // Packs a step into one number that can be compared: kind 1 at position 5 becomes 16.
        // Different steps give different numbers as long as the kinds stay within 0 to 2.
        for (const Step& step : s.steps) out.push_back(step.position * 3 + step.kind);
        return out;
    };
    // Each side draws its own script, so state carried from one draw into the next would show as a
    // difference.
    for (Mix mix : MIXES) EXPECT_EQ(positions(mixScript(mix)), positions(mixScript(mix))) << mixName(mix);
    const std::vector<std::int32_t> first = accessPositions();
    EXPECT_EQ(first, accessPositions());
    EXPECT_EQ(first.size(), static_cast<std::size_t>(SUPPORTED_NODES));
}

// What a container of 77-byte records holds, its object and its nodes those
// of the word size's row (tests/support/word_sizes.hpp).
TEST(Footprint, CountsWhatEachContainerHoldsOutsideItsObject) {
    Blocks blocks;
    const Script full = shapeScript(Shape::Full);
    const Script half = shapeScript(Shape::Half);
    constexpr support::WordSize word = support::thisWordSize();
    constexpr std::int64_t NODE = word.listNode77;

    std::vector<P> plain;
    fill(plain, sampleOf<P>(), SUPPORTED_NODES);
    // Counts capacity and not size, because the unused places are allocated too: 2283 records
    // outgrow 2048 places, and the next doubling gives 4096.
    const std::int64_t vectorBytes = static_cast<std::int64_t>(plain.capacity() * sizeof(P));
    EXPECT_EQ(vectorBytes, 4096 * 77);  // grown by doubling

    struct Row {
        std::string_view name;
        Footprint got;
        std::int64_t allocated, object;
        std::int32_t elements;
    };
    constexpr std::int32_t INDEX_CAPACITY = PAL<P>::CAPACITY;
    // Pairing full with half shows which containers give memory back after erasing. The
    // index_vector row follows the capacity instead of the count: two arrays of 23,809 four-byte
    // entries make 190,472 bytes.
    const Row rows[] = {
        {"pal", footprint<P, InStorage<PAL<P>>>(full, blocks), 0, word.palObject, SUPPORTED_NODES},
        {"pal, half", footprint<P, InStorage<PAL<P>>>(half, blocks), 0, word.palObject, 1141},
        {"vector", footprint<P, OnHeap<std::vector<P>>>(full, blocks), vectorBytes, word.vectorObject, SUPPORTED_NODES},
        {"vector, half: its capacity stays", footprint<P, OnHeap<std::vector<P>>>(half, blocks), vectorBytes,
         word.vectorObject, 1141},
        {"list", footprint<P, OnHeap<std::list<P>>>(full, blocks), SUPPORTED_NODES * NODE, word.listObject,
         SUPPORTED_NODES},
        {"list, half: its nodes are freed", footprint<P, OnHeap<std::list<P>>>(half, blocks), 1141 * NODE,
         word.listObject, 1141},
        {"pmr_list: the list's nodes, from the block", footprint<P, InNodeBlock<P>>(full, blocks),
         SUPPORTED_NODES * NODE, word.pmrListObject, SUPPORTED_NODES},
        {"pmr_list, half: its resource frees nothing", footprint<P, InNodeBlock<P>>(half, blocks),
         SUPPORTED_NODES * NODE, word.pmrListObject, 1141},
        {"index_vector: the order and the free stack, both reserved",
         footprint<P, InStorage<IndexVector<P, INDEX_CAPACITY>>>(full, blocks), 2 * INDEX_CAPACITY * 4,
         sizeof(IndexVector<P, INDEX_CAPACITY>), SUPPORTED_NODES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.got.allocated, row.allocated);
        EXPECT_EQ(row.got.object, row.object);
        EXPECT_EQ(row.got.elements, row.elements);
        // Memory that stays after erasing weighs on fewer elements: the vector's 315,392 bytes
        // come to about 138 a record when full and 276 when half remain, before its object is
        // added.
        EXPECT_DOUBLE_EQ(row.got.perElement(), static_cast<double>(row.allocated + row.object) / row.elements);
    }
    // The deque's blocks are its own affair; it holds its records and some.
    const Footprint deque = footprint<P, OnHeap<std::deque<P>>>(full, blocks);
    // The records alone take 2283 * 77 = 175,791 bytes; the limit of a tenth more is 193,370 in
    // integer arithmetic.
    EXPECT_GE(deque.allocated, SUPPORTED_NODES * 77);
    EXPECT_LT(deque.allocated, SUPPORTED_NODES * 77 * 11 / 10);
}

TEST(Footprint, TheCountingAllocatorGivesBackWhatItTook) {
    // Lives outside the inner scope because the allocator holds a pointer to it and still counts
    // through it while the vector is destroyed.
    Held held;
    {
        std::vector<int, CountingAllocator<int>> v{CountingAllocator<int>(&held)};
        v.reserve(10);
        EXPECT_EQ(held.bytes, 10 * static_cast<std::int64_t>(sizeof(int)));
        // Growing frees the old array once the new one is in place, so the count ends at 100 ints
        // and not at 110.
        v.reserve(100);
        EXPECT_EQ(held.bytes, 100 * static_cast<std::int64_t>(sizeof(int)));
    }
    EXPECT_EQ(held.bytes, 0);
}

TEST(Payloads, ExtraSizesReachTheLargestRecordThePalHoldsTheWorkloadsCountOf) {
    EXPECT_EQ(LARGEST_RECORD, 872u);  // 2,000,000 / 2,283 = 876 bytes a node, 4 of them the link
    EXPECT_EQ(&recordOf<PayloadRecord<435>>(), &sampleOf<PayloadRecord<435>>());
    forEachType<ExtraPayloads>([]<class X>() {
        const X& sample = recordOf<X>();
        SCOPED_TRACE(sizeof(X));
        EXPECT_EQ(std::string_view(sample.text, PAYLOAD_SENTENCE.size()), PAYLOAD_SENTENCE);
        EXPECT_EQ(sample.text[sizeof(X) - 1], '\0');
        // Together with the terminator in the last byte, this shows that the text fills the record
        // right to its end.
        EXPECT_NE(sample.text[sizeof(X) - 2], '\0');
    });
}

// Each case's sample holds its payload's bytes at an address whose offset
// from a BLOCK_ALIGNMENT boundary is the same whatever the heap served
// before, within the last cache lines of its span.
TEST(Samples, EachLiesAtTheSameOffsetInTheLastLinesOfItsSpanWhateverTheHeapHeld) {
    const Blocks first;
    // These allocations stay alive while the second Blocks is built, so it meets a different heap
    // than the first did.
    std::vector<std::unique_ptr<char[]>> held;
    for (std::size_t bytes : {24u, 4096u, 100000u}) held.push_back(std::make_unique<char[]>(bytes));
    const Blocks second;
    forEachMicroPayload([&]<class P>() {
        SCOPED_TRACE(sizeof(P));
        const auto offset = [](const P& sample) { return reinterpret_cast<std::uintptr_t>(&sample) % BLOCK_ALIGNMENT; };
        const P& sample = first.samples.of<P>();
        EXPECT_EQ(std::memcmp(&sample, &recordOf<P>(), sizeof(P)), 0);
        EXPECT_EQ(offset(sample), offset(second.samples.of<P>()));
        EXPECT_EQ(offset(sample) % CACHE_LINE_BYTES, 0u);
        EXPECT_LE(offset(sample) + sizeof(P), BLOCK_ALIGNMENT);
        // One more cache line would not fit behind the record, so it starts at the highest line
        // boundary that still holds it. With 64-byte lines, a 77-byte record starts 128 bytes
        // before the boundary and ends 51 bytes before it.
        EXPECT_GT(offset(sample) + sizeof(P) + CACHE_LINE_BYTES, BLOCK_ALIGNMENT);
        EXPECT_EQ(reinterpret_cast<const std::byte*>(&sample), first.samples.bytesOf<P>());
    });
}

}  // namespace
}  // namespace palbench::micro
