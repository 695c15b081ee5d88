#include "driver/command_line.hpp"

#include <string_view>

#include "bench/operation.hpp"
#include "platform/platform.hpp"

namespace palbench {
namespace {

// What the settings line says of the run an operation and an order make:
// each text named by the pair it belongs to, so no reordering of the enums
// can give a run another's words.
constexpr std::string_view settingsText(Operation operation, Order order) {
    switch (operation) {
        case Operation::Insert:
            switch (order) {
                case Order::Start: return " and all insertions are at the start of the list";
                case Order::Random: return " and all insertions will be at random positions";
                case Order::End: return " and all insertions will be at the end of list";
            }
            break;
        case Operation::Delete:
            switch (order) {
                case Order::Start: return " and all deletions will be at the start of the list";
                case Order::Random: return " and all deletions will be at random positions in the list";
                case Order::End: return " and all deletions will be at the end of the list";
            }
            break;
    }
    unnamedEnumValue();
}

bool is(const char* word, const char* expected) { return platform::sameWordIgnoringCase(word, expected); }

// "start" and every unrecognised word give Start.
Order orderOf(const char* word) {
    if (is(word, "rand")) return Order::Random;
    if (is(word, "end")) return Order::End;
    return Order::Start;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine cl{false, 1, Operation::Insert, Order::Start, Order::Start, {}};

    if (argc < 2 || argc > 4) {
        // With no name (argc 0, or a null or empty first element, which is
        // what Linux hands over for an empty vector) a stand-in is shown.
        const char* name = (argc >= 1 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0')
                               ? argv[0]
                               : STAND_IN_PROGRAM_NAME;
        cl.showUsage = true;
        cl.text = std::string("Usage is ") + name +
                  "  <no of iterations> <order of operation (start,rand,end)> <operation (insert,delete)> \n";
        return cl;
    }

    const std::int32_t runs = platform::leadingNumber(argv[1]);
    cl.iterations = runs > 0 ? runs : 1;

    if (argc == 3) {
        cl.insertOrder = orderOf(argv[2]);
    } else if (argc == 4) {
        if (is(argv[3], "delete")) {
            cl.operation = Operation::Delete;
            cl.deleteOrder = orderOf(argv[2]);
        } else if (is(argv[3], "insert")) {
            cl.insertOrder = orderOf(argv[2]);
        }
        // any other operation word: the insertion run at the start stands
    }

    const std::string_view settings =
        settingsText(cl.operation, cl.operation == Operation::Delete ? cl.deleteOrder : cl.insertOrder);
    cl.text = "\nNo of iterations is " + std::to_string(cl.iterations) + std::string(settings) + "\n";
    return cl;
}

void applySettings(const CommandLine& commandLine) {
    operation = commandLine.operation;
    insertOrder = commandLine.insertOrder;
    deleteOrder = commandLine.deleteOrder;
}

}  // namespace palbench
