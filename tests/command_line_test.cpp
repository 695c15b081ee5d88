#include "driver/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/expected_texts.hpp"
#include "tests/support/settings_guard.hpp"

namespace palbench {
namespace {

using namespace support;

CommandLine parse(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const auto& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(words.size()), argv.data());
}

// The words as a trace shows them, each bracketed so that an empty one shows.
std::string bracketed(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += " [" + w + "]";
    return out;
}

struct Row {
    std::vector<std::string> words;  // program name included
    std::int32_t iterations;
    Operation operation;
    Order insertOrder;
    Order deleteOrder;
    std::string settingsText;
};

// The command-line rules (the README's "Command line" table and the notes
// under it): every recognised word and a stand-in for the unrecognised ones
// in each place, then the edge cases of the word comparison and of the run
// count.
const Row ROWS[] = {
    {{"pb", "3"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "3", "rand"}, 3, Operation::Insert, Order::Random, Order::Start, INSERT_RANDOM},
    {{"pb", "3", "end"}, 3, Operation::Insert, Order::End, Order::Start, INSERT_END},
    {{"pb", "3", "start"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "3", "sideways"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "3", "delete"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "3", "rand", "delete"}, 3, Operation::Delete, Order::Start, Order::Random, DELETE_RANDOM},
    {{"pb", "3", "end", "delete"}, 3, Operation::Delete, Order::Start, Order::End, DELETE_END},
    {{"pb", "3", "start", "delete"}, 3, Operation::Delete, Order::Start, Order::Start, DELETE_START},
    {{"pb", "3", "middle", "delete"}, 3, Operation::Delete, Order::Start, Order::Start, DELETE_START},
    {{"pb", "3", "rand", "insert"}, 3, Operation::Insert, Order::Random, Order::Start, INSERT_RANDOM},
    {{"pb", "3", "end", "insert"}, 3, Operation::Insert, Order::End, Order::Start, INSERT_END},
    {{"pb", "3", "start", "insert"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "3", "middle", "insert"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "3", "rand", "remove"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "3", "end", "erase"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "3", "delete", "insert"}, 3, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    // Letters in any case; whole words only.
    {{"pb", "2", "RAND", "DELETE"}, 2, Operation::Delete, Order::Start, Order::Random, DELETE_RANDOM},
    {{"pb", "2", "End", "Insert"}, 2, Operation::Insert, Order::End, Order::Start, INSERT_END},
    {{"pb", "2", "eNd"}, 2, Operation::Insert, Order::End, Order::Start, INSERT_END},
    {{"pb", "2", "random"}, 2, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "2", "ends", "delete"}, 2, Operation::Delete, Order::Start, Order::Start, DELETE_START},
    {{"pb", "2", "rand", "deletes"}, 2, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "2", "", ""}, 2, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    // The run count: at least 1, the leading number of the word.
    {{"pb", "0"}, 1, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "-5", "end", "delete"}, 1, Operation::Delete, Order::Start, Order::End, DELETE_END},
    {{"pb", "many"}, 1, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", ""}, 1, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "12abc", "rand"}, 12, Operation::Insert, Order::Random, Order::Start, INSERT_RANDOM},
    {{"pb", "99999999999"}, 2147483647, Operation::Insert, Order::Start, Order::Start, INSERT_START},
    {{"pb", "-99999999999"}, 1, Operation::Insert, Order::Start, Order::Start, INSERT_START},
};

TEST(ParseCommandLine, FollowsTheCommandLineRules) {
    for (const Row& row : ROWS) {
        SCOPED_TRACE(bracketed(row.words));
        const CommandLine cl = parse(row.words);
        EXPECT_FALSE(cl.showUsage);
        EXPECT_EQ(cl.iterations, row.iterations);
        EXPECT_EQ(cl.operation, row.operation);
        EXPECT_EQ(cl.insertOrder, row.insertOrder);
        EXPECT_EQ(cl.deleteOrder, row.deleteOrder);
        EXPECT_EQ(cl.text, settingsLine(row.iterations, row.settingsText));
    }
}

// Written out once as the user sees it, so that the frame the tests share
// (settingsLine) cannot drift along with the parser's.
TEST(ParseCommandLine, WritesTheSettingsLineAsTheUserSeesIt) {
    EXPECT_EQ(parse({"pb", "12", "rand", "delete"}).text,
              "\nNo of iterations is 12 and all deletions will be at random positions in the list\n");
}

TEST(ParseCommandLine, PrintsUsageForAWrongWordCount) {
    const std::vector<std::vector<std::string>> wrong = {
        {"./palbench"},
        {"./palbench", "3", "rand", "delete", "extra"},
        {"./palbench", "1", "2", "3", "4", "5"},
    };
    for (const auto& words : wrong) {
        SCOPED_TRACE(words.size());
        const CommandLine cl = parse(words);
        EXPECT_TRUE(cl.showUsage);
        EXPECT_EQ(cl.text, "Usage is ./palbench" + USAGE_TAIL);
    }
}

TEST(ParseCommandLine, ShowsAStandInNameWhenTheVectorHasNone) {
    const char* const nullOnly[] = {nullptr};
    const char* const empty[] = {"", nullptr};
    for (const CommandLine& cl :
         {parseCommandLine(0, nullOnly), parseCommandLine(0, nullptr), parseCommandLine(1, empty)}) {
        EXPECT_TRUE(cl.showUsage);
        EXPECT_EQ(cl.text, std::string("Usage is ") + STAND_IN_PROGRAM_NAME + USAGE_TAIL);
    }
}

// Each setting is first given a value other than the one the command line
// gives it, so that a setting left unwritten shows.
TEST(ApplySettings, WritesAllThreeSettingsOfEveryCommandLine) {
    const auto otherOrder = [](Order o) { return o == Order::Random ? Order::End : Order::Random; };
    support::SettingsGuard guard;
    for (const Row& row : ROWS) {
        SCOPED_TRACE(bracketed(row.words));
        operation = row.operation == Operation::Insert ? Operation::Delete : Operation::Insert;
        insertOrder = otherOrder(row.insertOrder);
        deleteOrder = otherOrder(row.deleteOrder);
        applySettings(parse(row.words));
        EXPECT_EQ(operation, row.operation);
        EXPECT_EQ(insertOrder, row.insertOrder);
        EXPECT_EQ(deleteOrder, row.deleteOrder);
    }
}

}  // namespace
}  // namespace palbench
