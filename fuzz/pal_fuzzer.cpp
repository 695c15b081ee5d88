// Drives a PAL through the inserts and erases an input spells out and checks
// it after every step against the reference model of the differential test.
//
// Input: byte 0 picks the record type (even: Payload77, capacity 23,809; odd:
// Payload870, capacity 2,283). Then steps of 3 bytes each, an opcode and a
// 16-bit little-endian argument; a short tail is ignored, and so is every step
// past MAX_STEPS. Opcode mod 4:
//   0  insert at argument mod (count + 1)
//   1  erase at argument mod count (nothing when empty)
//   2  a burst of (opcode / 4 mod 16 + 1) inserts, each at argument mod
//      (count + 1)
//   3  a fill: appends until the container refuses or FILL_LIMIT records went
//      in. One fill takes Payload870 to capacity; Payload77 takes eleven.
// Every insert, within a burst or a fill too, must be accepted or refused as
// the model's is and put its record where the model says; the whole container
// is compared with the model after each step. A check walks the container and
// an insert near the front moves every link, so the limits on steps and burst
// sizes bound the cost of one input: at most some tens of millions of link
// moves and checks, when Payload77 is kept near its 23,809 records.
// Positions are kept in range: out-of-range positions are the caller's fault,
// caught by the container's assertions, not what is under test here.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "bench/payload.hpp"
#include "pal/pal.hpp"
#include "pal/pal_view.hpp"
#include "tests/support/pal_model.hpp"

namespace palbench {
namespace {

constexpr std::size_t MAX_STEPS = 100;
constexpr int MAX_BURST = 16;
constexpr std::int32_t FILL_LIMIT = SUPPORTED_NODES;
static_assert(PAL<Payload870>::CAPACITY <= FILL_LIMIT, "one fill step fills the large record type");

// Bytes that tell which insert wrote a record, so that a record landing in the
// wrong slot, or not at all, shows.
template <class T>
T recordFor(std::uint32_t tag) {
    T r;
    std::memset(r.text, static_cast<int>(tag % 251 + 1), sizeof r.text);
    std::memcpy(r.text, &tag, std::min(sizeof tag, sizeof r.text));
    return r;
}

[[noreturn]] void fail(std::size_t step, const std::string& what) {
    std::fprintf(stderr, "PAL disagrees with the model after step %zu: %s\n", step, what.c_str());
    std::abort();
}

template <class T>
bool holds(const PalView<T>& v, std::uint32_t slot, std::uint32_t tag) {
    const T record = recordFor<T>(tag);
    return std::memcmp(v.payload(slot).data(), record.text, sizeof record.text) == 0;
}

// One 2 MB object per record type for the whole process, built afresh for
// each input: a new allocation per input would cost more in page faults than
// the input itself. The bytes are reset first, so that what the container
// finds in unwritten memory never depends on earlier inputs.
template <class T>
PAL<T>& freshPal() {
    static_assert(std::is_trivially_destructible_v<PAL<T>>);
    alignas(PAL<T>) static std::byte storage[sizeof(PAL<T>)];
    std::memset(storage, 0xA5, sizeof storage);
    return *new (storage) PAL<T>;
}

template <class T>
struct Run {
    PAL<T>* pal = &freshPal<T>();  // trivially destructible: nothing to end
    PalModel<T> model;
    std::uint32_t nextTag = 0;

    std::int32_t count() const { return static_cast<std::int32_t>(model.sequence.size()); }

    // Both must accept or both refuse; an accepted record must sit in the slot
    // the model gave it. Returns whether it was accepted.
    bool insert(std::int32_t pos, std::size_t step) {
        const std::uint32_t tag = nextTag++;
        const bool accepted = pal->insert(recordFor<T>(tag), pos);
        if (accepted != model.insert(tag, pos))
            fail(step, accepted ? "accepted an insert the model refused" : "refused an insert the model accepted");
        if (accepted && !holds(PalView<T>{*pal}, model.sequence[static_cast<std::size_t>(pos)], tag))
            fail(step, "the inserted record is not in its slot");
        return accepted;
    }

    void check(std::size_t step) const {
        if (std::string m = model.mismatch(PalView<T>{*pal}); !m.empty()) fail(step, m);
    }

    void step(std::uint8_t opcode, std::uint16_t argument, std::size_t step) {
        const auto at = [&](std::int32_t bound) { return static_cast<std::int32_t>(argument % bound); };
        switch (opcode % 4) {
            case 0:
                insert(at(count() + 1), step);
                break;
            case 1:
                if (count() > 0) {
                    const std::int32_t pos = at(count());
                    pal->erase(pos);
                    model.erase(pos);
                }
                break;
            case 2:
                for (int k = opcode / 4 % MAX_BURST + 1; k > 0; --k) insert(at(count() + 1), step);
                break;
            case 3:
                for (std::int32_t k = 0; k < FILL_LIMIT && insert(count(), step); ++k) {
                }
                break;
        }
        check(step);
    }

    // Records are never moved: every taken slot, free ones included, still
    // holds what was last written into it.
    void checkRecords(std::size_t steps) const {
        const PalView<T> v{*pal};
        for (std::int32_t k = 0; k < v.used(); ++k)
            if (!holds(v, static_cast<std::uint32_t>(k), model.tagOfSlot[static_cast<std::size_t>(k)]))
                fail(steps, "slot " + std::to_string(k) + " lost its record");
    }
};

template <class T>
void drive(const std::uint8_t* steps, std::size_t size) {
    Run<T> run;
    const std::size_t n = std::min(size / 3, MAX_STEPS);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = steps + 3 * i;
        run.step(s[0], static_cast<std::uint16_t>(s[1] | s[2] << 8), i);
    }
    run.checkRecords(n);
}

}  // namespace
}  // namespace palbench

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        palbench::drive<palbench::Payload77>(data + 1, size - 1);
    } else {
        palbench::drive<palbench::Payload870>(data + 1, size - 1);
    }
    return 0;
}
