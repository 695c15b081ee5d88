#include "bench/payload.hpp"

#include <initializer_list>

#include "pal/pal.hpp"

namespace palbench {
namespace {

// Concatenates the pieces from the first byte on and zero-fills the rest. A
// text that would leave no zero byte does not compile (the throw cannot be
// constant-evaluated).
template <std::size_t N>
constexpr PayloadRecord<N> compose(std::initializer_list<std::string_view> pieces) {
    PayloadRecord<N> record{};
    std::size_t at = 0;
    for (std::string_view piece : pieces) {
        for (char c : piece) {
            if (at + 1 >= N) throw "sample text leaves no zero byte";
            record.text[at++] = c;
        }
    }
    return record;
}

template <std::size_t N>
constexpr std::size_t textLength(const PayloadRecord<N>& r) {
    std::size_t n = 0;
    while (n < N && r.text[n] != '\0') ++n;
    return n;
}

constexpr std::string_view S = PAYLOAD_SENTENCE;
constexpr std::string_view D = PAYLOAD_DIGITS;
constexpr std::string_view S_WITHOUT_MARK = S.substr(0, S.size() - 1);

static_assert(S.size() == 99 && D.size() == 10);

constexpr Payload77 text77 =
    compose<77>({"hello world,i am really hello world,i am really 1234567123456478901234567890"});
constexpr Payload110 text110 = compose<110>({S, D});
constexpr Payload210 text210 = compose<210>({S, D, S});
constexpr Payload325 text325 = compose<325>({S, D, S, D, S});
constexpr Payload435 text435 = compose<435>({S, D, S, D, S, D, S});
constexpr Payload540 text540 = compose<540>({S, D, S, D, S, D, S, D, S_WITHOUT_MARK});
constexpr Payload650 text650 = compose<650>({S, D, S, D, S, D, S, D, S, D, S});
constexpr Payload760 text760 = compose<760>({S, D, S, D, S, D, S, D, S, D, S, D, S});
constexpr Payload870 text870 = compose<870>({S, D, S, D, S, D, S, D, S, S, D, S, D, S, D});

static_assert(textLength(text77) == 76 && textLength(text110) == 109 && textLength(text210) == 208 &&
              textLength(text325) == 317 && textLength(text435) == 426 && textLength(text540) == 534 &&
              textLength(text650) == 644 && textLength(text760) == 753 && textLength(text870) == 862);

// The PAL's slot layout for every payload type: where the link begins, the
// slot size and the number of slots in the arena.
template <class P>
constexpr bool palLayoutIs(std::size_t linkOffset, std::int32_t nodeSize, std::int32_t capacity) {
    return PAL<P>::LINK_OFFSET == linkOffset && PAL<P>::NODE_SIZE == nodeSize && PAL<P>::CAPACITY == capacity;
}
static_assert(palLayoutIs<Payload77>(80, 84, 23809));
static_assert(palLayoutIs<Payload110>(112, 116, 17241));
static_assert(palLayoutIs<Payload210>(212, 216, 9259));
static_assert(palLayoutIs<Payload325>(328, 332, 6024));
static_assert(palLayoutIs<Payload435>(436, 440, 4545));
static_assert(palLayoutIs<Payload540>(540, 544, 3676));
static_assert(palLayoutIs<Payload650>(652, 656, 3048));
static_assert(palLayoutIs<Payload760>(760, 764, 2617));
static_assert(palLayoutIs<Payload870>(872, 876, SUPPORTED_NODES));

}  // namespace

// Constant-initialised: fixed before the entry point runs, never written.
constinit const Payload77 sample77 = text77;
constinit const Payload110 sample110 = text110;
constinit const Payload210 sample210 = text210;
constinit const Payload325 sample325 = text325;
constinit const Payload435 sample435 = text435;
constinit const Payload540 sample540 = text540;
constinit const Payload650 sample650 = text650;
constinit const Payload760 sample760 = text760;
constinit const Payload870 sample870 = text870;

}  // namespace palbench
