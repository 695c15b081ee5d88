#pragma once
// Scripts: seeded sequences of edits and traversals that every container
// replays identically, drawn once before any case runs. A script starts from
// a container of `start` elements (filled by appending, untimed) and lists
// its steps with their positions already drawn, so that every container
// meets the same positions and the timed region draws nothing.
//
// The shapes are the containers the traversals read, built untimed:
//   full      2,283 elements appended;
//   half      2,283 appended, then 1,142 erased at random positions: 1,141
//             left, spread over the storage the 2,283 took;
//   shuffled  2,283 inserted at random positions into an empty container:
//             sequence order and the order of storage no longer agree.
// The mixes are timed workloads, each 2,283 insertions and erasures from a
// container of 1,141 elements:
//   queue     a fair coin inserts at the end or erases at the start;
//   editor    a fair coin inserts or erases at a random position, and every
//             100 operations a traversal reads every key;
//   churn     erases at a random position and inserts at another, in turn:
//             1,141 and 1,140 elements, over and over.
// A coin that would leave the container empty, or fuller than 2,283, falls
// the other way.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/operation.hpp"
#include "bench/payload.hpp"
#include "bench/positions.hpp"
#include "micro/batch.hpp"
#include "micro/reads.hpp"

namespace palbench::micro {

struct Step {
    enum Kind : std::uint8_t { Insert, Erase, Traverse } kind;
    std::int32_t position;  // unused by a traversal
};

struct Script {
    std::int32_t start = 0;
    std::vector<Step> steps;

    // The insertions and erasures: the operations a mix times.
    std::int32_t operations() const {
        std::int32_t n = 0;
        for (const Step& step : steps) n += step.kind != Step::Traverse;
        return n;
    }
    // The elements after the last step.
    std::int32_t end() const {
        std::int32_t size = start;
        for (const Step& step : steps) size += step.kind == Step::Insert ? 1 : step.kind == Step::Erase ? -1 : 0;
        return size;
    }
};

enum class Shape { Full, Half, Shuffled };
enum class Mix { Queue, Editor, Churn };
inline constexpr Shape SHAPES[] = {Shape::Full, Shape::Half, Shape::Shuffled};
inline constexpr Mix MIXES[] = {Mix::Queue, Mix::Editor, Mix::Churn};

constexpr std::string_view shapeName(Shape shape) {
    switch (shape) {
        case Shape::Full: return "full";
        case Shape::Half: return "half";
        case Shape::Shuffled: return "shuffled";
    }
    unnamedEnumValue();
}

constexpr std::string_view mixName(Mix mix) {
    switch (mix) {
        case Mix::Queue: return "queue";
        case Mix::Editor: return "editor";
        case Mix::Churn: return "churn";
    }
    unnamedEnumValue();
}

inline constexpr std::int32_t MIX_START = SUPPORTED_NODES / 2;
inline constexpr std::int32_t MIX_OPERATIONS = SUPPORTED_NODES;
inline constexpr std::int32_t EDITOR_TRAVERSAL_EVERY = 100;

// The most elements any script's container holds, and the most insertions
// one makes: a pmr list's nodes, which its resource never reuses, number at
// most their sum.
inline constexpr std::int32_t SCRIPT_MOST_ELEMENTS = SUPPORTED_NODES;
inline constexpr std::int32_t SCRIPT_MOST_NODES = MIX_START + MIX_OPERATIONS;

inline Script shapeScript(Shape shape) {
    CRand::seed(BATCH_SEED);
    CRand draw;
    Script script;
    if (shape == Shape::Shuffled) {
        for (std::int32_t size = 0; size < SUPPORTED_NODES; ++size)
            script.steps.push_back({Step::Insert, insertPosition(Order::Random, size, draw)});
        return script;
    }
    script.start = SUPPORTED_NODES;
    if (shape == Shape::Half)
        for (std::int32_t size = SUPPORTED_NODES; size > SUPPORTED_NODES / 2; --size)
            script.steps.push_back({Step::Erase, deletePosition(Order::Random, size, draw)});
    return script;
}

inline Script mixScript(Mix mix) {
    CRand::seed(BATCH_SEED);
    CRand draw;
    Script script{MIX_START, {}};
    std::int32_t size = MIX_START;
    for (std::int32_t k = 0; k < MIX_OPERATIONS; ++k) {
        const bool inserts = mix == Mix::Churn              ? k % 2 == 1
                             : size == 0                    ? true
                             : size == SCRIPT_MOST_ELEMENTS ? false
                                                            : draw() % 2 == 0;
        std::int32_t position = 0;
        if (mix == Mix::Queue)
            position = inserts ? size : 0;
        else
            position = draw() % (inserts ? size + 1 : size);
        script.steps.push_back({inserts ? Step::Insert : Step::Erase, position});
        size += inserts ? 1 : -1;
        if (mix == Mix::Editor && (k + 1) % EDITOR_TRAVERSAL_EVERY == 0) script.steps.push_back({Step::Traverse, 0});
    }
    return script;
}

// The positions of the access cases: SUPPORTED_NODES reads of a full
// container, drawn as a random deletion draws.
inline std::vector<std::int32_t> accessPositions() {
    CRand::seed(BATCH_SEED);
    CRand draw;
    std::vector<std::int32_t> positions;
    for (std::int32_t k = 0; k < SUPPORTED_NODES; ++k)
        positions.push_back(deletePosition(Order::Random, SUPPORTED_NODES, draw));
    return positions;
}

// Every script, drawn once: the cases hold references into it.
struct Scripts {
    std::array<Script, std::size(SHAPES)> shapes;
    std::array<Script, std::size(MIXES)> mixes;
    std::vector<std::int32_t> positions = accessPositions();

    Scripts() {
        for (std::size_t i = 0; i < shapes.size(); ++i) shapes[i] = shapeScript(SHAPES[i]);
        for (std::size_t i = 0; i < mixes.size(); ++i) mixes[i] = mixScript(MIXES[i]);
    }
};

// Replays the steps on container, inserting recordFor(k) at the k-th
// insertion; returns the sum of the keys its traversals read.
template <class C, class RecordFor>
Key replay(C& container, const std::vector<Step>& steps, RecordFor&& recordFor) {
    Key sum = 0;
    std::size_t inserted = 0;
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Insert: insertAt(container, recordFor(inserted++), step.position); break;
            case Step::Erase: eraseAt(container, step.position); break;
            case Step::Traverse: forEachKey(std::as_const(container), [&sum](Key key) { sum += key; }); break;
        }
    }
    return sum;
}

// The script's container, from empty: start appended copies of record, then
// its steps.
template <class C, class P>
void build(C& container, const P& record, const Script& script) {
    fill(container, record, script.start);
    (void)replay(container, script.steps, [&record](std::size_t) -> const P& { return record; });
}

}  // namespace palbench::micro
