"""An order of both programs: insertion and deletion in the middle, the
word "mid" on palbench's command line, its case names
<op>/mid/<container>/<bytes> in palbench_micro."""

ROW = "an order of both programs (say, in the middle)"


def apply(edit):
    edit.replace("bench/operation.hpp", "End = 2 };", "End = 2, Middle = 3 };")
    # The middle of what the container holds: of i elements before an
    # insertion, of c before a deletion; a list walks there.
    edit.replace("bench/positions.hpp", "        case Order::End: return i;\n",
                 "        case Order::End: return i;\n        case Order::Middle: return i / 2;\n")
    edit.replace("bench/positions.hpp", "        case Order::End: return c - 1;\n",
                 "        case Order::End: return c - 1;\n        case Order::Middle: return c / 2;\n")
    edit.replace("bench/positions.hpp",
                 "        case Order::End: return {ListPlace::Back, 0};\n        case Order::Random: break;\n    }\n"
                 "    return {ListPlace::Walk, draw() % (i + 1)};",
                 "        case Order::End: return {ListPlace::Back, 0};\n"
                 "        case Order::Middle: return {ListPlace::Walk, i / 2};\n        case Order::Random: break;\n"
                 "    }\n    return {ListPlace::Walk, draw() % (i + 1)};")
    edit.replace("bench/positions.hpp",
                 "        case Order::End: return {ListPlace::Back, 0};\n        case Order::Random: break;\n    }\n"
                 "    return {ListPlace::Walk, deletePosition(order, c, draw)};",
                 "        case Order::End: return {ListPlace::Back, 0};\n"
                 "        case Order::Middle: return {ListPlace::Walk, c / 2};\n        case Order::Random: break;\n"
                 "    }\n    return {ListPlace::Walk, deletePosition(order, c, draw)};")
    edit.replace("driver/command_line.cpp",
                 '                case Order::End: return " and all insertions will be at the end of list";\n',
                 '                case Order::End: return " and all insertions will be at the end of list";\n'
                 '                case Order::Middle:\n'
                 '                    return " and all insertions will be in the middle of the list";\n')
    edit.replace("driver/command_line.cpp",
                 '                case Order::End: return " and all deletions will be at the end of the list";\n',
                 '                case Order::End: return " and all deletions will be at the end of the list";\n'
                 '                case Order::Middle: return " and all deletions will be in the middle of the list";\n')
    edit.replace("driver/command_line.cpp", '    if (is(word, "end")) return Order::End;\n',
                 '    if (is(word, "end")) return Order::End;\n    if (is(word, "mid")) return Order::Middle;\n')
    edit.replace("micro/cases.hpp", '        case Order::End: return "end";\n',
                 '        case Order::End: return "end";\n        case Order::Middle: return "mid";\n')
    edit.replace("micro/cases.hpp", "constexpr Order ORDERS[] = {Order::Start, Order::Random, Order::End};",
                 "constexpr Order ORDERS[] = {Order::Start, Order::Random, Order::Middle, Order::End};")
    edit.replace("micro/floors.hpp", "        case Order::Random: return true;\n",
                 "        case Order::Random:\n        case Order::Middle: return true;\n")
    edit.replace("tests/micro/check_micro_json.py",
                 'self.assertEqual(families["batch"]["order"], ["start", "rand", "end"])',
                 'self.assertEqual(families["batch"]["order"], ["start", "rand", "mid", "end"])')
    edit.replace("tools/palbench_results/tables.py", '"rand": "at random positions", ',
                 '"rand": "at random positions", "mid": "in the middle", ')
    # The command line's own tests and its fuzzer's oracle learn the word.
    edit.after("tests/support/expected_texts.hpp",
               'inline const std::string DELETE_END = " and all deletions will be at the end of the list";\n',
               'inline const std::string INSERT_MIDDLE = " and all insertions will be in the middle of the list";\n'
               'inline const std::string DELETE_MIDDLE = " and all deletions will be in the middle of the list";\n')
    edit.after("tests/command_line_test.cpp",
               '    {{"pb", "3", "end"}, 3, Operation::Insert, Order::End, Order::Start, INSERT_END},\n',
               '    {{"pb", "3", "mid"}, 3, Operation::Insert, Order::Middle, Order::Start, INSERT_MIDDLE},\n'
               '    {{"pb", "3", "MID", "delete"}, 3, Operation::Delete, Order::Start, Order::Middle,'
               ' DELETE_MIDDLE},\n')
    edit.replace("fuzz/command_line_fuzzer.cpp", "enum class Word { None, Rand, End, Start,",
                 "enum class Word { None, Rand, End, Mid, Start,")
    edit.replace("fuzz/command_line_fuzzer.cpp", "enum class Match { None, Rand, End, Start,",
                 "enum class Match { None, Rand, End, Mid, Start,")
    edit.after("fuzz/command_line_fuzzer.cpp", "    {2, End, None, Op::Insert, O::End, O::Start, INSERT_END},\n",
               "    {2, Mid, None, Op::Insert, O::Middle, O::Start, INSERT_MIDDLE},\n")
    edit.after("fuzz/command_line_fuzzer.cpp", "    {3, End, Delete, Op::Delete, O::Start, O::End, DELETE_END},\n",
               "    {3, Mid, Delete, Op::Delete, O::Start, O::Middle, DELETE_MIDDLE},\n")
    edit.after("fuzz/command_line_fuzzer.cpp", "    {3, End, Insert, Op::Insert, O::End, O::Start, INSERT_END},\n",
               "    {3, Mid, Insert, Op::Insert, O::Middle, O::Start, INSERT_MIDDLE},\n")
    edit.after("fuzz/command_line_fuzzer.cpp", '    if (w == "end") return Word::End;\n',
               '    if (w == "mid") return Word::Mid;\n')
    edit.after("fuzz/command_line_fuzzer.cpp", "        case End: return w == Word::End;\n",
               "        case Mid: return w == Word::Mid;\n")
    edit.replace("fuzz/command_line_fuzzer.cpp",
                 "bool validOrder(Order o) { return o == O::Start || o == O::Random || o == O::End; }",
                 "bool validOrder(Order o) {\n"
                 "    return o == O::Start || o == O::Random || o == O::End || o == O::Middle;\n}")
    edit.after("fuzz/command_line.dict", '"start"\n', '"mid"\n"Mid"\n')
