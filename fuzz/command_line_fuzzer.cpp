// Feeds parseCommandLine argument vectors of arbitrary bytes and checks every
// field of its result against the command-line rules (the README's "Command
// line" table), written here afresh as rows.
//
// Input: the elements of the vector, each ended by a NUL as in
// /proc/PID/cmdline, the last NUL optional: "" is the empty vector, "\0" a
// vector holding only an empty name, "pb\0\0" the name pb and one empty word.
// The first element is the program name, up to MAX_WORDS more are the words;
// any further elements are dropped. Elements may be empty, long, or hold any
// byte but NUL, which a C string cannot.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.hpp"
#include "tests/support/expected_texts.hpp"

namespace palbench {
namespace {

constexpr std::size_t MAX_WORDS = 6;

// What a word is, for the table: one of its keywords or anything else.
enum class Word { None, Rand, End, Start, Insert, Delete, Other };
// A row's pattern for one position; Any matches every Word, None included.
enum class Match { None, Rand, End, Start, Insert, Delete, Any };

struct Row {
    std::size_t words;  // counted after the program name
    Match order;
    Match op;
    Operation operation;
    Order insertOrder;
    Order deleteOrder;
    const std::string& settings;
};

using namespace support;
using enum Match;
using Op = Operation;
using O = Order;

// First matching row wins, so each "any other" row follows the rows it excludes.
// Word counts outside 1..3 match no row: those print the usage text.
const Row TABLE[] = {
    {1, None, None, Op::Insert, O::Start, O::Start, INSERT_START},
    {2, Rand, None, Op::Insert, O::Random, O::Start, INSERT_RANDOM},
    {2, End, None, Op::Insert, O::End, O::Start, INSERT_END},
    {2, Any, None, Op::Insert, O::Start, O::Start, INSERT_START},
    {3, Rand, Delete, Op::Delete, O::Start, O::Random, DELETE_RANDOM},
    {3, End, Delete, Op::Delete, O::Start, O::End, DELETE_END},
    {3, Start, Delete, Op::Delete, O::Start, O::Start, DELETE_START},
    {3, Any, Delete, Op::Delete, O::Start, O::Start, DELETE_START},
    {3, Rand, Insert, Op::Insert, O::Random, O::Start, INSERT_RANDOM},
    {3, End, Insert, Op::Insert, O::End, O::Start, INSERT_END},
    {3, Any, Insert, Op::Insert, O::Start, O::Start, INSERT_START},
    {3, Any, Any, Op::Insert, O::Start, O::Start, INSERT_START},
};

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if ('A' <= c && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

Word classify(const std::string* word) {
    if (word == nullptr) return Word::None;
    const std::string w = asciiLower(*word);
    if (w == "rand") return Word::Rand;
    if (w == "end") return Word::End;
    if (w == "start") return Word::Start;
    if (w == "insert") return Word::Insert;
    if (w == "delete") return Word::Delete;
    return Word::Other;
}

bool matches(Match m, Word w) {
    switch (m) {
        case Any: return true;
        case None: return w == Word::None;
        case Rand: return w == Word::Rand;
        case End: return w == Word::End;
        case Start: return w == Word::Start;
        case Insert: return w == Word::Insert;
        case Delete: return w == Word::Delete;
    }
    return false;
}

// The run count by the C library's own reading (strtoll: white space, sign,
// digits; it saturates at 64 bits), clamped to 32 bits, then at least 1.
std::int32_t expectedIterations(const std::string& word) {
    const long long n = std::strtoll(word.c_str(), nullptr, 10);
    constexpr long long lo = std::numeric_limits<std::int32_t>::min();
    constexpr long long hi = std::numeric_limits<std::int32_t>::max();
    const long long clamped = n < lo ? lo : n > hi ? hi : n;
    return clamped < 1 ? 1 : static_cast<std::int32_t>(clamped);
}

bool validOrder(Order o) { return o == O::Start || o == O::Random || o == O::End; }
bool validOperation(Operation o) { return o == Op::Insert || o == Op::Delete; }

[[noreturn]] void fail(const char* what, const std::vector<std::string>& argv, const CommandLine& got) {
    std::fprintf(stderr, "parseCommandLine disagrees with the table: %s\nargc %zu:", what, argv.size());
    for (const auto& w : argv) std::fprintf(stderr, " [%s]", w.c_str());
    std::fprintf(stderr, "\ngot showUsage %d iterations %d operation %d insertOrder %d deleteOrder %d text [%s]\n",
                 got.showUsage, got.iterations, static_cast<int>(got.operation), static_cast<int>(got.insertOrder),
                 static_cast<int>(got.deleteOrder), got.text.c_str());
    std::abort();
}

void check(const std::vector<std::string>& argv, const CommandLine& got) {
    if (!validOperation(got.operation) || !validOrder(got.insertOrder) || !validOrder(got.deleteOrder))
        fail("a setting outside its enumeration", argv, got);
    if (got.iterations < 1) fail("iterations below 1", argv, got);

    const std::size_t words = argv.empty() ? 0 : argv.size() - 1;
    const Word order = classify(words >= 2 ? &argv[2] : nullptr);
    const Word op = classify(words >= 3 ? &argv[3] : nullptr);
    const Row* row = nullptr;
    for (const Row& r : TABLE) {
        if (r.words == words && matches(r.order, order) && matches(r.op, op)) {
            row = &r;
            break;
        }
    }

    if (row == nullptr) {
        const std::string name = !argv.empty() && !argv[0].empty() ? argv[0] : "palbench";
        if (!got.showUsage) fail("a run where the usage text was due", argv, got);
        if (got.text != "Usage is " + name + USAGE_TAIL) fail("usage text", argv, got);
        return;
    }
    const std::int32_t iterations = expectedIterations(argv[1]);
    if (got.showUsage) fail("the usage text where a run was due", argv, got);
    if (got.iterations != iterations) fail("iterations", argv, got);
    if (got.operation != row->operation) fail("operation", argv, got);
    if (got.insertOrder != row->insertOrder) fail("insertOrder", argv, got);
    if (got.deleteOrder != row->deleteOrder) fail("deleteOrder", argv, got);
    if (got.text != settingsLine(iterations, row->settings)) fail("settings text", argv, got);
}

std::vector<std::string> splitAtNul(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> argv;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t from = 0; from < bytes.size() && argv.size() < 1 + MAX_WORDS;) {
        const std::size_t nul = std::min(bytes.find('\0', from), bytes.size());
        argv.emplace_back(bytes.substr(from, nul - from));
        from = nul + 1;
    }
    return argv;
}

}  // namespace
}  // namespace palbench

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace palbench;
    const std::vector<std::string> argv = splitAtNul(data, size);
    // The vector as the kernel hands it over: argc elements, then a null.
    std::vector<const char*> args;
    for (const auto& w : argv) args.push_back(w.c_str());
    args.push_back(nullptr);
    const int argc = static_cast<int>(argv.size());
    check(argv, parseCommandLine(argc, args.data()));
    if (argc == 0) check(argv, parseCommandLine(0, nullptr));
    return 0;
}
