// The position rules and the phase loops that apply them, on five elements
// and a scripted generator: the PAL seen through its links, the vector and the
// list through recording stand-ins. The full-size draw counts are the
// workloads' tests'.
#include "bench/phases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "bench/payload.hpp"
#include "pal/pal_view.hpp"

namespace palbench {
namespace {

constexpr std::int32_t SMALL = 5;
constexpr Order UNKNOWN_ORDER = static_cast<Order>(7);  // any value but 0 and 2 is Random

// Hands out the scripted numbers in turn; a draw past the script fails the
// test, so an order that must draw nothing is given an empty script.
struct ScriptedDraw {
    std::vector<int> script;
    std::size_t draws = 0;
    int operator()() {
        if (draws == script.size()) {
            ADD_FAILURE() << "draw " << draws + 1 << " is past the script";
            return 0;
        }
        return script[draws++];
    }
};

// Indices 0, 1, 2, ... for the stand-ins' iterators to point at, so that an
// iterator handed back tells the position it was moved to.
const std::vector<std::int32_t> INDICES = [] {
    std::vector<std::int32_t> v(SMALL + 1);
    std::iota(v.begin(), v.end(), 0);
    return v;
}();

// Stands in for a vector: records the index of every insert and erase. Its
// iterator is random-access, as a sequence's is.
struct SequenceRecorder {
    using iterator = std::vector<std::int32_t>::const_iterator;
    std::vector<std::int32_t> positions;
    iterator begin() const { return INDICES.begin(); }
    template <class P>
    void insert(iterator at, const P&) {
        positions.push_back(*at);
    }
    void erase(iterator at) { positions.push_back(*at); }
};

// Stands in for a list: records front and back operations as F and B, and a
// walk as the number of nodes stepped over. Its iterator is a list's.
constexpr std::int32_t F = -1, B = -2;
struct ListRecorder {
    using iterator = std::list<std::int32_t>::const_iterator;
    static inline const std::list<std::int32_t> NODES{INDICES.begin(), INDICES.end()};
    std::vector<std::int32_t> places;
    iterator begin() const { return NODES.begin(); }
    template <class P>
    void push_front(const P&) {
        places.push_back(F);
    }
    template <class P>
    void push_back(const P&) {
        places.push_back(B);
    }
    template <class P>
    void insert(iterator at, const P&) {
        places.push_back(*at);
    }
    void pop_front() { places.push_back(F); }
    void pop_back() { places.push_back(B); }
    void erase(iterator at) { places.push_back(*at); }
};

template <class P>
std::vector<std::uint32_t> linksOf(const PAL<P>& pal, std::int32_t n) {
    const PalView<P> v{pal};
    std::vector<std::uint32_t> links;
    for (std::int32_t i = 0; i < n; ++i) links.push_back(v.link(i));
    return links;
}

// What one phase did to each container: the PAL's first SMALL links after
// it, the vector's positions and the list's places in turn, and how many
// numbers each drew.
struct PhaseRecord {
    std::vector<std::uint32_t> links;
    std::vector<std::int32_t> positions, listPlaces;
    std::size_t palDraws, vectorDraws, listDraws;
};

// Runs phase(container, draw) on the PAL, a vector stand-in and a list
// stand-in, each drawing from its own copy of the script, as each phase
// reseeds.
template <class Phase>
PhaseRecord runOnEach(PAL<PayloadRecord<77>>& pal, const std::vector<int>& script, Phase phase) {
    SequenceRecorder vector;
    ListRecorder list;
    ScriptedDraw palDraw{script}, vectorDraw{script}, listDraw{script};
    phase(pal, palDraw);
    phase(vector, vectorDraw);
    phase(list, listDraw);
    return {linksOf(pal, SMALL), vector.positions, list.places, palDraw.draws, vectorDraw.draws, listDraw.draws};
}

// Five insertions into each empty container. Insertion j takes the PAL's
// fresh slot j.
TEST(InsertPhase, PlacesEachElementAsTheOrderSays) {
    struct Case {
        Order order;
        std::vector<int> script;
        std::vector<std::int32_t> positions;  // the PAL's and the vector's
        std::vector<std::uint32_t> links;     // the PAL's afterwards
        std::size_t draws;                    // the PAL's and the vector's, each
        std::vector<std::int32_t> listPlaces;
        std::size_t listDraws;
    };
    // Random: the PAL and the vector draw nothing for the first insertion,
    // then take 7 % 1, 3 % 2, 5 % 3, 9 % 4: never the end. The list draws for
    // every insertion, modulo one more: 7 % 1, 3 % 2, 5 % 3, 9 % 4, 12 % 5,
    // its second and third walks reaching the end.
    const std::vector<int> script{7, 3, 5, 9, 12};
    const Case cases[] = {
        {Order::Start, {}, {0, 0, 0, 0, 0}, {4, 3, 2, 1, 0}, 0, {F, F, F, F, F}, 0},
        {Order::End, {}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 0, {B, B, B, B, B}, 0},
        {Order::Random, script, {0, 0, 1, 2, 1}, {1, 4, 2, 3, 0}, 4, {0, 1, 2, 1, 2}, 5},
        {UNKNOWN_ORDER, script, {0, 0, 1, 2, 1}, {1, 4, 2, 3, 0}, 4, {0, 1, 2, 1, 2}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.order));
        auto pal = std::make_unique<PAL<PayloadRecord<77>>>();
        const PhaseRecord r = runOnEach(*pal, c.script, [&](auto& container, ScriptedDraw& draw) {
            insertPhase(container, sampleOf<PayloadRecord<77>>(), c.order, SMALL, draw);
        });

        EXPECT_EQ(r.links, c.links);
        EXPECT_EQ(PalView<PayloadRecord<77>>{*pal}.used(), SMALL);
        EXPECT_EQ(r.positions, c.positions);
        EXPECT_EQ(r.listPlaces, c.listPlaces);
        EXPECT_EQ(r.palDraws, c.draws);
        EXPECT_EQ(r.vectorDraws, c.draws);
        EXPECT_EQ(r.listDraws, c.listDraws);
    }
}

// Five deletions from each container of five: all three lose the same
// positions. The PAL parks each erased node just past the end, so its links
// end as the erased slots, the last erased first.
TEST(DeletePhase, RemovesTheSamePositionsFromEveryContainer) {
    struct Case {
        Order order;
        std::vector<int> script;
        std::vector<std::int32_t> positions;  // the PAL's and the vector's
        std::vector<std::uint32_t> links;     // the PAL's afterwards
        std::vector<std::int32_t> listPlaces;
        std::size_t draws;  // each container's
    };
    // Random: 7 % 5, 11 % 4, 9 % 3, 5 % 2, 8 % 1, the last always 0. The PAL
    // loses slots 2, 4, 0, 3, 1 in turn.
    const std::vector<int> script{7, 11, 9, 5, 8};
    const Case cases[] = {
        {Order::Start, {}, {0, 0, 0, 0, 0}, {4, 3, 2, 1, 0}, {F, F, F, F, F}, 0},
        {Order::End, {}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}, {B, B, B, B, B}, 0},
        {Order::Random, script, {2, 3, 0, 1, 0}, {1, 3, 0, 4, 2}, {2, 3, 0, 1, 0}, 5},
        {UNKNOWN_ORDER, script, {2, 3, 0, 1, 0}, {1, 3, 0, 4, 2}, {2, 3, 0, 1, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.order));
        auto pal = std::make_unique<PAL<PayloadRecord<77>>>();
        fill(*pal, sampleOf<PayloadRecord<77>>(), SMALL);
        const PhaseRecord r = runOnEach(
            *pal, c.script, [&](auto& container, ScriptedDraw& draw) { deletePhase(container, c.order, SMALL, draw); });

        const PalView<PayloadRecord<77>> v{*pal};
        EXPECT_EQ(v.count(), 0);
        EXPECT_EQ(v.used(), SMALL);
        EXPECT_EQ(r.links, c.links);
        EXPECT_EQ(r.positions, c.positions);
        EXPECT_EQ(r.listPlaces, c.listPlaces);
        EXPECT_EQ(r.palDraws, c.draws);
        EXPECT_EQ(r.vectorDraws, c.draws);
        EXPECT_EQ(r.listDraws, c.draws);
    }
}

// A list's two ends are reached without a walk, so their places carry no
// steps and draw nothing, whatever the list holds.
TEST(ListPlaces, AtTheEndsCarryNoSteps) {
    struct Case {
        Order order;
        ListPlace::Kind kind;
    };
    for (const Case c : {Case{Order::Start, ListPlace::Front}, Case{Order::End, ListPlace::Back}}) {
        for (std::int32_t size : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(c.order) << ", size " << size);
            ScriptedDraw none;
            const ListPlace inserted = listInsertPlace(c.order, size, none);
            const ListPlace erased = listErasePlace(c.order, size, none);
            EXPECT_EQ(inserted.kind, c.kind);
            EXPECT_EQ(inserted.steps, 0);
            EXPECT_EQ(erased.kind, c.kind);
            EXPECT_EQ(erased.steps, 0);
        }
    }
}

// The real containers after each phase, for the largest record, whose PAL
// has exactly SUPPORTED_NODES slots.
TEST(Phases, LeaveTheContainersAsTheWorkloadsExpect) {
    constexpr std::int32_t N = SUPPORTED_NODES;
    auto pal = std::make_unique<PAL<PayloadRecord<870>>>();
    const PalView<PayloadRecord<870>> v{*pal};
    std::vector<PayloadRecord<870>> vector;
    std::list<PayloadRecord<870>> list;
    std::mt19937 gen(3);
    auto draw = [&gen] { return static_cast<int>(gen() >> 1); };  // non-negative, as rand's are

    fill(*pal, sampleOf<PayloadRecord<870>>(), N);
    fill(vector, sampleOf<PayloadRecord<870>>(), N);
    fill(list, sampleOf<PayloadRecord<870>>(), N);
    EXPECT_EQ(v.count(), N);
    EXPECT_EQ(v.used(), v.capacity()) << "the fill takes the last slot";
    EXPECT_EQ(vector.size(), std::size_t(N));
    EXPECT_EQ(list.size(), std::size_t(N));

    deletePhase(*pal, Order::Random, N, draw);
    EXPECT_EQ(v.count(), 0);
    EXPECT_EQ(v.used(), N);
    EXPECT_EQ(vector.size(), std::size_t(N)) << "later phases start full";
    deletePhase(vector, Order::Random, N, draw);
    deletePhase(list, Order::Random, N, draw);
    EXPECT_TRUE(vector.empty());
    EXPECT_TRUE(list.empty());

    // Refilled from the free stack, without fresh slots.
    insertPhase(*pal, sampleOf<PayloadRecord<870>>(), Order::Random, N, draw);
    insertPhase(vector, sampleOf<PayloadRecord<870>>(), Order::Random, N, draw);
    insertPhase(list, sampleOf<PayloadRecord<870>>(), Order::Random, N, draw);
    EXPECT_EQ(v.count(), N);
    EXPECT_EQ(v.used(), N);
    EXPECT_TRUE(v.invariantError().empty()) << v.invariantError();
    EXPECT_EQ(vector.size(), std::size_t(N));
    EXPECT_EQ(list.size(), std::size_t(N));
    EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](const PayloadRecord<870>& r) {
        return std::equal(r.text, r.text + sizeof r.text, sampleOf<PayloadRecord<870>>().text);
    }));
}

}  // namespace
}  // namespace palbench
