#pragma once
// The containers compared with the PAL, each named once with its home (where
// it lives, see homes.hpp), its cost (how it pays for a position, see
// moves.hpp) and its role. A new peer is one line of the list.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/operation.hpp"
#include "bench/payload.hpp"
#include "micro/homes.hpp"
#include "micro/index_vector.hpp"
#include "micro/moves.hpp"
#include "pal/pal.hpp"

#if PALBENCH_MICRO_STABLE_VECTOR
#include <boost/container/stable_vector.hpp>
#endif
#if PALBENCH_MICRO_DEVECTOR
#include <boost/container/devector.hpp>
#endif
#if PALBENCH_MICRO_STATIC_VECTOR
#include <boost/container/static_vector.hpp>
#endif

namespace palbench::micro {

#if PALBENCH_MICRO_DEVECTOR
template <class P, std::int32_t CAPACITY>
using IndexDevector = IndexSequence<P, CAPACITY, boost::container::devector<std::uint32_t>>;
#endif

// A string usable as a template argument.
template <std::size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// What a container is to a reader of the results, as the report publishes
// it: one of the three the console program palbench times (and a user can
// adopt), another a user can adopt, or a reference layout of the harness's
// own, shown beside them to say what a layout allows, never to adopt.
enum class Role { Console, Adoptable, Reference };

constexpr std::string_view roleName(Role role) {
    switch (role) {
        case Role::Console: return "console";
        case Role::Adoptable: return "adoptable";
        case Role::Reference: return "reference";
    }
    unnamedEnumValue();
}

template <Name NAME, class HOME, Cost COST, Role ROLE = Role::Adoptable>
struct Peer {
    static constexpr std::string_view name = NAME.view();
    using Home = HOME;
    static constexpr Cost cost = COST;
    static constexpr Role role = ROLE;
};

// The PAL first: the ratios are to it.
template <class P>
using Containers = TypeList<
    Peer<"pal", InStorage<PAL<P>>, Cost::LinksBehind, Role::Console>,
    Peer<"vector", OnHeap<std::vector<P>>, Cost::RecordsBehind, Role::Console>,
    Peer<"list", OnHeap<std::list<P>>, Cost::NodesWalked, Role::Console>,
    Peer<"deque", OnHeap<std::deque<P>>, Cost::RecordsNearerEnd>,
#if PALBENCH_MICRO_STABLE_VECTOR
    Peer<"stable_vector", OnHeap<boost::container::stable_vector<P>>, Cost::LinksBehind>,
#endif
#if PALBENCH_MICRO_DEVECTOR
    Peer<"devector", OnHeap<boost::container::devector<P>>, Cost::RecordsNearerEnd>,
#endif
#if PALBENCH_MICRO_STATIC_VECTOR
    Peer<"static_vector", InStorage<boost::container::static_vector<P, PAL<P>::CAPACITY>>, Cost::RecordsBehind>,
#endif
    Peer<"index_vector", InStorage<IndexVector<P, PAL<P>::CAPACITY>>, Cost::LinksBehind, Role::Reference>,
#if PALBENCH_MICRO_DEVECTOR
    Peer<"index_devector", InStorage<IndexDevector<P, PAL<P>::CAPACITY>>, Cost::LinksNearerEnd, Role::Reference>,
#endif
    Peer<"pmr_list", InNodeBlock<P>, Cost::NodesWalked>>;

// f.template operator()<Peer>() for every container, in the list's order.
template <class P, class F>
void forEachContainer(F&& f) {
    forEachType<Containers<P>>(std::forward<F>(f));
}

}  // namespace palbench::micro
