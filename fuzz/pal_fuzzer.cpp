// Drives a PAL through the inserts and erases an input spells out and checks
// it, operation by operation, against the reference model of the differential test
// and against the bytes it must leave alone.
//
// Input: byte 0 picks the record type (even: SmallestPayload, 77 bytes, capacity 23,809; odd:
// LargestPayload, 870 bytes, capacity 2,283). Then steps of 3 bytes each, an opcode and a
// 16-bit little-endian argument; a short tail is ignored, and so is every step
// past MAX_STEPS. Opcode mod 4:
//   0  insert at argument mod (count + 1)
//   1  erase at argument mod count (nothing when empty)
//   2  a burst of (opcode / 4 mod 16 + 1) inserts, each at argument mod
//      (count + 1)
//   3  a fill: appends until the container refuses or FILL_LIMIT records went
//      in. One fill takes LargestPayload to capacity; SmallestPayload takes eleven.
// Positions are kept in range: out-of-range positions are the caller's fault,
// caught by the container's assertions, not what is under test here.
//
// The PAL is built on storage that holds FILL in every byte. What each byte of
// its arena must hold is then known at every moment: an element's or a free
// node's payload, the record last put in that slot; a taken slot's link, the
// model's; a gap, an untaken slot and the bytes past the last slot, FILL. The
// expected value of a byte changes only where a correct insert or erase
// writes: its fields, the links from pos up to the larger count, and, for an
// insert, the payload of the slot it fills, which is untaken or free until
// then. The checks are:
//   before each insert or erase, those bytes hold their expected values
//   (links compared just after the previous operation are not read again:
//   nothing has run since);
//   after it, they hold the new ones, and so do the fields;
//   at the end of the input, every byte of the arena holds its expected value.
// That is complete without rereading 2 MB per step: a byte written where it
// should not have been keeps its wrong value until something writes it again.
// If a later operation writes it legitimately, the check before that
// operation sees the wrong value; if none does, the final check sees it. A
// stray write into a byte the same operation then writes legitimately is
// overwritten and leaves nothing to see. So the work per operation is of the
// order of the links it moves, as the container's own.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "bench/payload.hpp"
#include "pal/pal.hpp"
#include "pal/pal_view.hpp"
#include "tests/support/pal_arena.hpp"
#include "tests/support/pal_model.hpp"
#include "tests/support/pal_storage.hpp"

namespace palbench {
namespace {

constexpr std::size_t MAX_STEPS = 100;
constexpr int MAX_BURST = 16;
constexpr std::int32_t FILL_LIMIT = SUPPORTED_NODES;
static_assert(PAL<LargestPayload>::CAPACITY <= FILL_LIMIT, "one fill step fills the large record type");

using support::FILL;

// One storage per record type for the whole process, reused by every input,
// so that no input pays for 2 MB of fresh pages. Between inputs every byte of
// the arena holds FILL: it is prefilled once, and each input restores it by
// resetting only its taken slots, once its final check has proved that every
// other byte still holds FILL. So what the container finds in memory never
// depends on earlier inputs.
template <class T>
support::PalStorage<T>& storageFor() {
    static support::PalStorage<T> storage{support::Storage::Prefilled};
    return storage;
}

[[noreturn]] void fail(const std::string& when, const std::string& what) {
    std::fprintf(stderr, "PAL disagrees with the model %s: %s\n", when.c_str(), what.c_str());
    std::abort();
}

// The oracle: its functions are left out of coverage (oracle_coverage.ignorelist).
namespace oracle {

using support::holds;

template <class T>
bool holds(const PalView<T>& v, std::uint32_t slot, std::uint32_t tag) {
    return holds(v, slot, support::recordFor<T>(tag));
}

// Empty when slot `slot` holds what it must: FILL throughout while untaken;
// once taken, its record and FILL in its gap.
template <class T>
std::string slotMismatch(const PalView<T>& v, const support::PalModel<T>& model, std::uint32_t slot) {
    if (slot >= static_cast<std::uint32_t>(model.used())) return support::untakenMismatch(v, slot, FILL);
    if (!holds(v, slot, model.tagOfSlot[slot])) return "slot " + std::to_string(slot) + " lost its record";
    return support::gapMismatch(v, slot, FILL);
}

// Empty when an insert of `record` into `slot` left it holding what it must.
template <class T>
std::string filledSlotMismatch(const PalView<T>& v, std::uint32_t slot, const T& record) {
    if (!holds(v, slot, record)) return "the inserted record is not in slot " + std::to_string(slot);
    return support::gapMismatch(v, slot, FILL);
}

// Every byte of the arena: the fields and links, the records of the taken
// slots, and FILL wherever the container must not write.
template <class T>
std::string fullMismatch(const PalView<T>& v, const support::PalModel<T>& model) {
    if (std::string m = model.mismatch(v); !m.empty()) return m;
    for (std::int32_t k = 0; k < v.used(); ++k)
        if (!holds(v, static_cast<std::uint32_t>(k), model.tagOfSlot[static_cast<std::size_t>(k)]))
            return "slot " + std::to_string(k) + " lost its record";
    return support::unwrittenMismatch(v, FILL);
}

}  // namespace oracle

template <class T>
struct Run {
    PAL<T>& pal;
    support::PalModel<T> model;
    std::size_t step = 0;
    std::uint32_t nextTag = 0;
    // Links compared after the last operation; nothing has written since, so
    // the check before the next one skips them.
    std::int32_t verifiedFrom = 0;
    std::int32_t verifiedTo = 0;

    PalView<T> view() const { return PalView<T>{pal}; }
    std::int32_t count() const { return model.count(); }

    void expect(const std::string& mismatch) const {
        if (!mismatch.empty()) fail("at step " + std::to_string(step), mismatch);
    }

    // Before an operation that may write links [from, to).
    void expectBefore(std::int32_t from, std::int32_t to) const {
        if (const std::int32_t below = std::min(to, verifiedFrom); from < below)
            expect(model.mismatch(view(), from, below));
        if (const std::int32_t above = std::max(from, verifiedTo); above < to)
            expect(model.mismatch(view(), above, to));
    }

    // After an operation that wrote links [from, to): those and the fields.
    void expectAfter(std::int32_t from, std::int32_t to) {
        expect(model.mismatch(view(), from, to));
        verifiedFrom = from;
        verifiedTo = to;
    }

    // Both must accept or both refuse, and an accepted record must land in
    // the slot the model fills. Returns whether it was accepted.
    bool insert(std::int32_t pos) {
        const std::optional<std::uint32_t> slot = model.nextSlot();
        if (slot) {
            // Links pos..count move up; link[count], when taken, names the
            // free node to fill. An untaken slot is checked whole.
            expectBefore(pos, std::min(count() + 1, model.used()));
            expect(oracle::slotMismatch(view(), model, *slot));
        }
        const std::uint32_t tag = nextTag++;
        const T record = support::recordFor<T>(tag);
        const bool accepted = pal.insert(record, pos);
        if (accepted != model.insert(tag, pos))
            expect(accepted ? "accepted an insert the model refused" : "refused an insert the model accepted");
        if (accepted) {
            expectAfter(pos, count());
            expect(oracle::filledSlotMismatch(view(), *slot, record));
        } else {
            expectAfter(pos, pos);  // the fields; a refusal writes no link, so none counts as compared
        }
        return accepted;
    }

    void erase(std::int32_t pos) {
        const std::int32_t before = count();
        expectBefore(pos, before);
        pal.erase(pos);
        model.erase(pos);
        expectAfter(pos, before);
    }

    void run(std::uint8_t opcode, std::uint16_t argument) {
        const auto at = [&](std::int32_t bound) { return static_cast<std::int32_t>(argument % bound); };
        switch (opcode % 4) {
            case 0: insert(at(count() + 1)); break;
            case 1:
                if (count() > 0) erase(at(count()));
                break;
            case 2:
                for (int k = opcode / 4 % MAX_BURST + 1; k > 0; --k) insert(at(count() + 1));
                break;
            case 3:
                for (std::int32_t k = 0; k < FILL_LIMIT && insert(count()); ++k) {
                }
                break;
        }
    }
};

template <class T>
void drive(const std::uint8_t* steps, std::size_t size) {
    support::PalStorage<T>& storage = storageFor<T>();
    Run<T> run{*new (storage.bytes) PAL<T>, {}};
    const std::size_t n = std::min(size / 3, MAX_STEPS);
    for (; run.step < n; ++run.step) {
        const std::uint8_t* s = steps + 3 * run.step;
        run.run(s[0], static_cast<std::uint16_t>(s[1] | s[2] << 8));
    }
    if (std::string m = oracle::fullMismatch(run.view(), run.model); !m.empty()) fail("after the last step", m);
    // Only the taken slots hold anything but FILL now.
    std::memset(storage.bytes, static_cast<int>(FILL), static_cast<std::size_t>(run.model.used()) * PAL<T>::NODE_SIZE);
}

}  // namespace
}  // namespace palbench

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        palbench::drive<palbench::SmallestPayload>(data + 1, size - 1);
    } else {
        palbench::drive<palbench::LargestPayload>(data + 1, size - 1);
    }
    return 0;
}
