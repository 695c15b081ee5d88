#include "bench/payload.hpp"

#include <initializer_list>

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
