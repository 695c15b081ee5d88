#pragma once
// The harness's vocabulary, as the report's context publishes it: how each
// family's case names are made and what fills them (the operations, orders,
// containers, record sizes), each family's counters, and the PAL's node
// layout for every record size. The tools read these from the report, so
// that no script repeats a list or a constant of the harness's.
//
// The report's format version, palbench_micro_format, comes first: the tools
// read the versions they know and refuse a later one. Then four entries,
// each a JSON text (Google Benchmark's context holds strings):
//   palbench_micro_families  {family: {"name": pattern, field: [values]...,
//                            "counters": [...]}}; the ratio family adds
//                            "entry_counters", patterns over {entry}, and
//                            "count_name", its pattern at a count other
//                            than "count", the count of "name" (the
//                            batch family's "count" is its batches')
//   palbench_micro_counters  the time and operations counters, the ratio
//                            entries' patterns, and the counter of what
//                            each container's or floor's batch moves
//   palbench_micro_layout    the PAL's arena, link and node bytes, its
//                            capacity per record size, and the cache line
//   palbench_micro_roles     {name: {"role": role}} of every container and
//                            floor (Role, or "floor"), a floor's with the
//                            "layout" it is the floor of
// A pattern's {field} stands for one of the field's values; {bytes} for a
// record size and {n} for an element count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "micro/cases.hpp"
#include "micro/containers.hpp"
#include "micro/counters.hpp"
#include "micro/floors.hpp"
#include "micro/payloads.hpp"
#include "micro/scripts.hpp"
#include "micro/uses.hpp"
#include "pal/pal.hpp"

namespace palbench::micro {

// Raised, with the version tools/palbench_results/reader.py reads, whenever
// a change to the report would have a reader of the old form misread it.
inline constexpr int REPORT_FORMAT = 3;

// The families' name patterns: what main.cpp registers and the context
// publishes.
inline constexpr std::string_view BATCH_NAME = "{op}/{order}/{container}/{bytes}";
// The ratio family at SUPPORTED_NODES elements, the workloads' count, and
// at any other count of its axis.
inline constexpr std::string_view RATIO_NAME = "ratio/{op}/{order}/{bytes}";
inline constexpr std::string_view RATIO_COUNT_NAME = "ratio/{op}/{order}/{bytes}/n:{n}";
// The traversal, access and mix families are named as the batches are, their
// family's name in place of the operation.
inline constexpr std::string_view USE_NAME = BATCH_NAME;
inline constexpr std::string_view TRAVERSE = "traverse";
inline constexpr std::string_view ACCESS = "access";
inline constexpr std::string_view MIX = "mix";
inline constexpr std::string_view ENTRY = "{entry}";
// In the ratio family's counter of what an entry's batch moves, the entry's
// own counter of it ("moved" of palbench_micro_counters).
inline constexpr std::string_view MOVED = "{moved}";

// pattern with every {field} replaced by its value; a field not given stays.
inline std::string filled(std::string_view pattern,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    std::string out(pattern);
    for (const auto& [field, value] : fields) {
        const std::string mark = "{" + std::string(field) + "}";
        for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + value.size()))
            out.replace(at, mark.size(), value);
    }
    return out;
}

// A minimal JSON writer for the context's texts: names and whole numbers.
struct Json {
    static std::string text(std::string_view s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + '"';
    }
    template <class Names>
    static std::string list(const Names& names) {
        std::string out = "[";
        for (const auto& name : names) out += (out.size() > 1 ? "," : "") + text(name);
        return out + "]";
    }
    // {"key":value,...} of values already written as JSON.
    static std::string object(const std::vector<std::pair<std::string, std::string>>& members) {
        std::string out = "{";
        for (const auto& [key, value] : members) out += (out.size() > 1 ? "," : "") + text(key) + ":" + value;
        return out + "}";
    }
};

// The harness's lists, in its order, each in one place: the report's
// context publishes them as lists of their own and within the families.
inline std::vector<std::string> containerNames() {
    std::vector<std::string> names;
    forEachContainer<SmallestPayload>([&]<class Peer>() { names.emplace_back(Peer::name); });
    return names;
}

inline std::vector<std::string> floorNames() {
    std::vector<std::string> names;
    for (const Floor& floor : FLOORS<SmallestPayload>) names.emplace_back(floor.name);
    return names;
}

inline std::vector<std::string> payloadSizes() {
    std::vector<std::string> sizes;
    forEachMicroPayload([&]<class Q>() { sizes.push_back(std::to_string(sizeof(Q))); });
    return sizes;
}

inline std::vector<std::string> shapeNames() {
    std::vector<std::string> names;
    for (Shape shape : SHAPES) names.emplace_back(shapeName(shape));
    return names;
}

inline std::vector<std::string> mixNames() {
    std::vector<std::string> names;
    for (Mix mix : MIXES) names.emplace_back(mixName(mix));
    return names;
}

template <class Names>
void addUnique(std::vector<std::string>& into, const Names& names) {
    for (const auto& name : names)
        if (std::find(into.begin(), into.end(), name) == into.end()) into.emplace_back(name);
}

inline std::string familiesJson() {
    using P = SmallestPayload;  // every payload has the same containers, floors and counters
    std::vector<std::string> operations, orders, floorOrders;
    for (Operation op : OPERATIONS) operations.emplace_back(operationName(op));
    for (Order order : ORDERS) {
        orders.emplace_back(orderName(order));
        if (hasFloors(order)) floorOrders.emplace_back(orderName(order));
    }
    const std::vector<std::string> containers = containerNames(), floors = floorNames(), shapes = shapeNames(),
                                   mixes = mixNames();
    std::vector<std::string> batchCounters, containerCounters;
    forEachContainer<P>([&]<class Peer>() { addUnique(containerCounters, caseCounters(Peer::cost)); });
    batchCounters = containerCounters;
    for (const Floor& floor : FLOORS<P>) addUnique(batchCounters, caseCounters(floor.cost));
    std::string bytes = "[";
    for (const std::string& b : payloadSizes()) bytes += (bytes.size() > 1 ? "," : "") + b;
    bytes += "]";
    std::vector<std::string> accessCounters;
    forEachContainer<P>(
        [&]<class Peer>() { addUnique(accessCounters, namesOf(accessCounterValues<typename Peer::Home>(0, {}))); });
    const auto family = [&](std::string_view name, std::vector<std::string> ops, std::vector<std::string> inOrders,
                            std::vector<std::pair<std::string, std::string>> more) {
        std::vector<std::pair<std::string, std::string>> members{
            {"name", Json::text(name)}, {"op", Json::list(ops)}, {"order", Json::list(inOrders)}};
        for (auto& member : more) members.push_back(std::move(member));
        members.emplace_back("bytes", bytes);
        return Json::object(members);
    };
    const std::string ratioEntries = Json::list(std::vector<std::string>{
        std::string(ENTRY) + std::string(NS_PER_OP_SUFFIX), std::string(ENTRY) + std::string(OVER_PAL_SUFFIX),
        std::string(ENTRY) + std::string(CAPACITY_SUFFIX), std::string(ENTRY) + std::string(PROJECTED_SUFFIX),
        std::string(ENTRY) + "_" + std::string(MOVED)});
    std::vector<std::string> entries = containers;
    addUnique(entries, floors);
    return Json::object({
        {"batch", family(BATCH_NAME, operations, orders,
                         {{"count", std::to_string(SUPPORTED_NODES)},
                          {"container", Json::list(containers)},
                          {"floor", Json::list(floors)},
                          {"floor_order", Json::list(floorOrders)},
                          {"counters", Json::list(batchCounters)}})},
        {"ratio", family(RATIO_NAME, operations, orders,
                         {{"count_name", Json::text(RATIO_COUNT_NAME)},
                          {"count", std::to_string(SUPPORTED_NODES)},
                          {"entry", Json::list(entries)},
                          {"counters", Json::list(std::vector<std::string_view>{OPS_PER_BATCH})},
                          {"entry_counters", ratioEntries}})},
        {"traverse", family(USE_NAME, {std::string(TRAVERSE)}, shapes,
                            {{"container", Json::list(containers)},
                             {"counters", Json::list(namesOf(traverseCounterValues(0, {})))}})},
        {"access", family(USE_NAME, {std::string(ACCESS)}, {orderName(Order::Random)},
                          {{"container", Json::list(containers)}, {"counters", Json::list(accessCounters)}})},
        {"mix",
         family(USE_NAME, {std::string(MIX)}, mixes,
                {{"container", Json::list(containers)}, {"counters", Json::list(namesOf(useCounterValues(0, 0)))}})},
    });
}

inline std::string countersJson() {
    using P = SmallestPayload;
    std::vector<std::pair<std::string, std::string>> moved;
    forEachContainer<P>(
        [&]<class Peer>() { moved.emplace_back(std::string(Peer::name), Json::text(counterName(Peer::cost))); });
    for (const Floor& floor : FLOORS<P>)
        moved.emplace_back(std::string(floor.name), Json::text(counterName(floor.cost)));
    const auto entryCounter = [](std::string_view suffix) {
        return Json::text(std::string(ENTRY) + std::string(suffix));
    };
    return Json::object({{"time", Json::text(NS_PER_OP)},
                         {"ops", Json::text(OPS_PER_BATCH)},
                         {"entry_time", entryCounter(NS_PER_OP_SUFFIX)},
                         {"entry_over_pal", entryCounter(OVER_PAL_SUFFIX)},
                         {"entry_capacity", entryCounter(CAPACITY_SUFFIX)},
                         {"entry_projected", entryCounter(PROJECTED_SUFFIX)},
                         {"entry_moved", Json::text(std::string(ENTRY) + "_" + std::string(MOVED))},
                         {"moved", Json::object(moved)}});
}

inline std::string layoutJson() {
    std::vector<std::pair<std::string, std::string>> nodes, capacities;
    forEachMicroPayload([&]<class Q>() {
        nodes.emplace_back(std::to_string(sizeof(Q)), std::to_string(PAL<Q>::NODE_SIZE));
        capacities.emplace_back(std::to_string(sizeof(Q)), std::to_string(PAL<Q>::CAPACITY));
    });
    return Json::object({{"arena_bytes", std::to_string(ARENA_BYTES)},
                         {"link_bytes", std::to_string(sizeof(PAL<SmallestPayload>::Link))},
                         {"cache_line_bytes", std::to_string(CACHE_LINE_BYTES)},
                         {"node_bytes", Json::object(nodes)},
                         {"capacity", Json::object(capacities)}});
}

// The role word of a floor: what bounds a layout's cost, not a container.
inline constexpr std::string_view FLOOR_ROLE = "floor";

inline std::string rolesJson() {
    std::vector<std::pair<std::string, std::string>> roles;
    forEachContainer<SmallestPayload>([&]<class Peer>() {
        roles.emplace_back(std::string(Peer::name), Json::object({{"role", Json::text(roleName(Peer::role))}}));
    });
    for (const Floor& floor : FLOORS<SmallestPayload>)
        roles.emplace_back(std::string(floor.name),
                           Json::object({{"role", Json::text(FLOOR_ROLE)}, {"layout", Json::text(floor.layout)}}));
    return Json::object(roles);
}

inline void addVocabularyContext() {
    benchmark::AddCustomContext("palbench_micro_format", std::to_string(REPORT_FORMAT));
    // A pointer's bits: the lists' nodes, the containers' objects and the
    // heap's blocks are of this size, so two word sizes' runs are two builds.
    benchmark::AddCustomContext("palbench_micro_word_bits", std::to_string(sizeof(void*) * CHAR_BIT));
    benchmark::AddCustomContext("palbench_micro_families", familiesJson());
    benchmark::AddCustomContext("palbench_micro_counters", countersJson());
    benchmark::AddCustomContext("palbench_micro_layout", layoutJson());
    benchmark::AddCustomContext("palbench_micro_roles", rolesJson());
}

}  // namespace palbench::micro
