// The position rules and the phase loops that apply them, observed through
// recording stand-ins for the vector and the list and through the PAL's links.
#include "bench/phases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <numeric>
#include <random>
#include <ranges>
#include <vector>

#include "bench/payload.hpp"
#include "pal/pal_view.hpp"

namespace palbench {
namespace {

constexpr std::int32_t N = SUPPORTED_NODES;
constexpr Order UNKNOWN_ORDER = static_cast<Order>(7);  // any value but 0 and 2 is Random

// Draws from a fixed generator (non-negative, as rand's are) and counts them.
struct CountingDraw {
    std::mt19937 gen;
    int draws = 0;
    explicit CountingDraw(unsigned seed) : gen(seed) {}
    int operator()() {
        ++draws;
        return static_cast<int>(gen() >> 1);
    }
};

// Stands in for a vector: records the index of every insert and erase.
struct SequenceRecorder {
    struct Index {
        std::int32_t value;
        Index operator+(std::int32_t k) const { return {value + k}; }
    };
    std::vector<std::int32_t> positions;
    Index begin() const { return {0}; }
    template <class P>
    void insert(Index at, const P&) { positions.push_back(at.value); }
    void erase(Index at) { positions.push_back(at.value); }
};

// Stands in for a list: records front and back operations as -1 and -2, and
// a walk as the number of nodes stepped over.
struct ListRecorder {
    static constexpr std::int32_t FRONT = -1, BACK = -2;
    std::vector<std::int32_t> places;
    auto begin() const { return std::views::iota(0).begin(); }
    template <class P>
    void push_front(const P&) { places.push_back(FRONT); }
    template <class P>
    void push_back(const P&) { places.push_back(BACK); }
    template <class It, class P>
    void insert(It at, const P&) { places.push_back(*at); }
    void pop_front() { places.push_back(FRONT); }
    void pop_back() { places.push_back(BACK); }
    template <class It>
    void erase(It at) { places.push_back(*at); }
};

template <class P>
std::vector<std::uint32_t> linksOf(const PAL<P>& pal, std::int32_t n) {
    const PalView<P> v{pal};
    std::vector<std::uint32_t> links;
    for (std::int32_t i = 0; i < n; ++i) links.push_back(v.link(i));
    return links;
}

// The links a PAL holds after insertion j went to positions[j]: insertion j
// takes fresh slot j.
std::vector<std::uint32_t> linksAfterInsertions(const std::vector<std::int32_t>& positions) {
    std::vector<std::uint32_t> seq;
    for (std::size_t j = 0; j < positions.size(); ++j) seq.insert(seq.begin() + positions[j], std::uint32_t(j));
    return seq;
}

// The links after a fill of n appends and the given deletions: the erased
// nodes stand in reverse order of erasure.
std::vector<std::uint32_t> linksAfterDeletions(std::int32_t n, const std::vector<std::int32_t>& positions) {
    std::vector<std::uint32_t> seq(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) seq[j] = std::uint32_t(j);
    std::vector<std::uint32_t> erased;
    for (std::int32_t p : positions) {
        erased.push_back(seq[p]);
        seq.erase(seq.begin() + p);
    }
    return {erased.rbegin(), erased.rend()};
}

std::vector<std::int32_t> countingDown(std::int32_t from) {
    std::vector<std::int32_t> v;
    for (std::int32_t c = from; c > 0; --c) v.push_back(c - 1);
    return v;
}

TEST(InsertionPositions, StartAndEndDrawNothing) {
    for (Order order : {Order::Start, Order::End}) {
        SCOPED_TRACE(static_cast<int>(order));
        const bool atStart = order == Order::Start;
        auto pal = std::make_unique<PAL<Payload77>>();
        SequenceRecorder vector;
        ListRecorder list;
        CountingDraw draw(1);
        palInsertPhase(*pal, sample77, order, N, draw);
        sequenceInsertPhase(vector, sample77, order, N, draw);
        listInsertPhase(list, sample77, order, N, draw);
        EXPECT_EQ(draw.draws, 0);

        std::vector<std::int32_t> expected(N, 0);
        if (!atStart) std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(vector.positions, expected);
        EXPECT_EQ(linksOf(*pal, N), linksAfterInsertions(expected));
        EXPECT_EQ(list.places, std::vector<std::int32_t>(N, atStart ? ListRecorder::FRONT : ListRecorder::BACK));
    }
}

TEST(InsertionPositions, RandomGivesThePalAndTheVectorTheSamePositions) {
    for (Order order : {Order::Random, UNKNOWN_ORDER}) {
        SCOPED_TRACE(static_cast<int>(order));
        auto pal = std::make_unique<PAL<Payload870>>();
        SequenceRecorder vector;
        CountingDraw palDraw(42), vectorDraw(42);
        palInsertPhase(*pal, sample870, order, N, palDraw);
        sequenceInsertPhase(vector, sample870, order, N, vectorDraw);
        EXPECT_EQ(palDraw.draws, N - 1);  // none for the first insertion
        EXPECT_EQ(vectorDraw.draws, N - 1);
        ASSERT_EQ(vector.positions.size(), std::size_t(N));
        EXPECT_EQ(vector.positions[0], 0);
        for (std::int32_t i = 1; i < N; ++i) EXPECT_LT(vector.positions[i], i) << "never appends";
        EXPECT_EQ(linksOf(*pal, N), linksAfterInsertions(vector.positions));
    }
}

TEST(InsertionPositions, RandomListDrawsForEveryInsertionWithItsOwnModulus) {
    ListRecorder list;
    CountingDraw draw(42), replay(42);
    listInsertPhase(list, sample77, Order::Random, N, draw);
    EXPECT_EQ(draw.draws, N);
    ASSERT_EQ(list.places.size(), std::size_t(N));
    bool appended = false;
    for (std::int32_t i = 0; i < N; ++i) {
        EXPECT_EQ(list.places[i], replay() % (i + 1)) << i;
        appended = appended || list.places[i] == i;
    }
    EXPECT_EQ(list.places[0], 0);
    EXPECT_TRUE(appended) << "a walk of i steps appends";
}

TEST(DeletionPositions, AllContainersLoseTheSamePositions) {
    struct Case {
        Order order;
        int draws;
    };
    for (const Case c : {Case{Order::Start, 0}, Case{Order::End, 0}, Case{Order::Random, N}, Case{UNKNOWN_ORDER, N}}) {
        SCOPED_TRACE(static_cast<int>(c.order));
        auto pal = std::make_unique<PAL<Payload77>>();
        fillPal(*pal, sample77, N);
        SequenceRecorder vector;
        ListRecorder list;
        CountingDraw palDraw(9), vectorDraw(9), listDraw(9);
        palDeletePhase(*pal, c.order, N, palDraw);
        sequenceDeletePhase(vector, c.order, N, vectorDraw);
        listDeletePhase(list, c.order, N, listDraw);
        EXPECT_EQ(palDraw.draws, c.draws);
        EXPECT_EQ(vectorDraw.draws, c.draws);
        EXPECT_EQ(listDraw.draws, c.draws);

        ASSERT_EQ(vector.positions.size(), std::size_t(N));
        for (std::int32_t j = 0; j < N; ++j) EXPECT_LT(vector.positions[j], N - j);
        if (c.order == Order::Start) {
            EXPECT_EQ(vector.positions, std::vector<std::int32_t>(N, 0));
        } else if (c.order == Order::End) {
            EXPECT_EQ(vector.positions, countingDown(N));
        }
        EXPECT_EQ(vector.positions.back(), 0) << "the last deletion, modulo 1, is at 0";
        EXPECT_EQ(linksOf(*pal, N), linksAfterDeletions(N, vector.positions));

        std::vector<std::int32_t> expectedList = vector.positions;
        if (c.order == Order::Start) expectedList.assign(N, ListRecorder::FRONT);
        if (c.order == Order::End) expectedList.assign(N, ListRecorder::BACK);
        EXPECT_EQ(list.places, expectedList);
    }
}

// The real containers after each phase, for the largest record, whose PAL
// has exactly SUPPORTED_NODES slots.
TEST(Phases, LeaveTheContainersAsTheWorkloadsExpect) {
    auto pal = std::make_unique<PAL<Payload870>>();
    const PalView<Payload870> v{*pal};
    std::vector<Payload870> vector;
    std::list<Payload870> list;
    CountingDraw draw(3);

    fillPal(*pal, sample870, N);
    appendCopies(vector, sample870, N);
    appendCopies(list, sample870, N);
    EXPECT_EQ(v.count(), N);
    EXPECT_EQ(v.used(), v.capacity()) << "the fill takes the last slot";
    EXPECT_EQ(vector.size(), std::size_t(N));
    EXPECT_EQ(list.size(), std::size_t(N));

    palDeletePhase(*pal, Order::Random, N, draw);
    EXPECT_EQ(v.count(), 0);
    EXPECT_EQ(v.used(), N);
    EXPECT_EQ(vector.size(), std::size_t(N)) << "later phases start full";
    sequenceDeletePhase(vector, Order::Random, N, draw);
    listDeletePhase(list, Order::Random, N, draw);
    EXPECT_TRUE(vector.empty());
    EXPECT_TRUE(list.empty());

    // Refilled from the free stack, without fresh slots.
    palInsertPhase(*pal, sample870, Order::Random, N, draw);
    sequenceInsertPhase(vector, sample870, Order::Random, N, draw);
    listInsertPhase(list, sample870, Order::Random, N, draw);
    EXPECT_EQ(v.count(), N);
    EXPECT_EQ(v.used(), N);
    EXPECT_TRUE(v.invariantError().empty()) << v.invariantError();
    EXPECT_EQ(vector.size(), std::size_t(N));
    EXPECT_EQ(list.size(), std::size_t(N));
    EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](const Payload870& r) {
        return std::equal(r.text, r.text + sizeof r.text, sample870.text);
    }));
}

}  // namespace
}  // namespace palbench
