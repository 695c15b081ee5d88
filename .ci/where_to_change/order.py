"""An order of both programs: insertion and deletion in the middle, the
word "mid" on palbench's command line, its case names
<op>/mid/<container>/<bytes> in palbench_micro."""

ROW = "an order of both programs (say, in the middle)"

INSERT_TEXT = " and all insertions will be in the middle of the list"
DELETE_TEXT = " and all deletions will be in the middle of the list"
CASE_MIDDLE = "                case Order::Middle: return "

# (file, the text there, what it becomes), in turn. The middle is that of
# what the container holds: of i elements before an insertion, of c before
# a deletion; a list walks there.
CHANGES = [
    ("bench/operation.hpp", "End = 2 };", "End = 2, Middle = 3 };"),
    ("bench/positions.hpp", "        case Order::End: return i;\n",
     "        case Order::End: return i;\n        case Order::Middle: return i / 2;\n"),
    ("bench/positions.hpp", "        case Order::End: return c - 1;\n",
     "        case Order::End: return c - 1;\n        case Order::Middle: return c / 2;\n"),
    ("bench/positions.hpp",
     "        case Order::Random: break;\n    }\n    return {ListPlace::Walk, draw() % (i + 1)};",
     "        case Order::Middle: return {ListPlace::Walk, i / 2};\n        case Order::Random: break;\n"
     "    }\n    return {ListPlace::Walk, draw() % (i + 1)};"),
    ("bench/positions.hpp",
     "        case Order::Random: break;\n    }\n    return {ListPlace::Walk, deletePosition(order, c, draw)};",
     "        case Order::Middle: return {ListPlace::Walk, c / 2};\n        case Order::Random: break;\n"
     "    }\n    return {ListPlace::Walk, deletePosition(order, c, draw)};"),
    ("driver/command_line.cpp", '" and all insertions will be at the end of list";\n',
     f'" and all insertions will be at the end of list";\n{CASE_MIDDLE}"{INSERT_TEXT}";\n'),
    ("driver/command_line.cpp", '" and all deletions will be at the end of the list";\n',
     f'" and all deletions will be at the end of the list";\n{CASE_MIDDLE}"{DELETE_TEXT}";\n'),
    ("driver/command_line.cpp", '    if (is(word, "end")) return Order::End;\n',
     '    if (is(word, "end")) return Order::End;\n    if (is(word, "mid")) return Order::Middle;\n'),
    ("micro/cases.hpp", '        case Order::End: return "end";\n',
     '        case Order::End: return "end";\n        case Order::Middle: return "mid";\n'),
    ("micro/cases.hpp", "constexpr Order ORDERS[] = {Order::Start, Order::Random, Order::End};",
     "constexpr Order ORDERS[] = {Order::Start, Order::Random, Order::Middle, Order::End};"),
    ("micro/floors.hpp", "        case Order::Random: return true;\n",
     "        case Order::Random:\n        case Order::Middle: return true;\n"),
    ("tests/micro/check_micro_json.py", 'self.assertEqual(families["batch"]["order"], ["start", "rand", "end"])',
     'self.assertEqual(families["batch"]["order"], ["start", "rand", "mid", "end"])'),
    ("tools/palbench_results/tables.py", '"rand": "at random positions", ',
     '"rand": "at random positions", "mid": "in the middle", '),
    # The command line's own tests and its fuzzer's oracle learn the word.
    ("tests/support/expected_texts.hpp", 'inline const std::string DELETE_END = ',
     f'inline const std::string INSERT_MIDDLE = "{INSERT_TEXT}";\n'
     f'inline const std::string DELETE_MIDDLE = "{DELETE_TEXT}";\ninline const std::string DELETE_END = '),
    ("tests/command_line_test.cpp", '    {{"pb", "3", "start"}, 3,',
     '    {{"pb", "3", "mid"}, 3, Operation::Insert, Order::Middle, Order::Start, INSERT_MIDDLE},\n'
     '    {{"pb", "3", "MID", "delete"}, 3, Operation::Delete, Order::Start, Order::Middle, DELETE_MIDDLE},\n'
     '    {{"pb", "3", "start"}, 3,'),
    ("fuzz/command_line_fuzzer.cpp", "{ None, Rand, End, Start,", "{ None, Rand, End, Mid, Start,", 2),
    ("fuzz/command_line_fuzzer.cpp", "    {2, Any, None,",
     "    {2, Mid, None, Op::Insert, O::Middle, O::Start, INSERT_MIDDLE},\n    {2, Any, None,"),
    ("fuzz/command_line_fuzzer.cpp", "    {3, Start, Delete,",
     "    {3, Mid, Delete, Op::Delete, O::Start, O::Middle, DELETE_MIDDLE},\n    {3, Start, Delete,"),
    ("fuzz/command_line_fuzzer.cpp", "    {3, Any, Insert,",
     "    {3, Mid, Insert, Op::Insert, O::Middle, O::Start, INSERT_MIDDLE},\n    {3, Any, Insert,"),
    ("fuzz/command_line_fuzzer.cpp", '    if (w == "start") return Word::Start;\n',
     '    if (w == "mid") return Word::Mid;\n    if (w == "start") return Word::Start;\n'),
    ("fuzz/command_line_fuzzer.cpp", "        case Start: return w == Word::Start;\n",
     "        case Mid: return w == Word::Mid;\n        case Start: return w == Word::Start;\n"),
    ("fuzz/command_line_fuzzer.cpp", "o == O::Start || o == O::Random || o == O::End;",
     "o == O::Start || o == O::Random || o == O::End || o == O::Middle;"),
    ("fuzz/command_line.dict", '"start"\n', '"start"\n"mid"\n"Mid"\n'),
]


def apply(edit):
    for path, old, new, *count in CHANGES:
        edit.replace(path, old, new, *count)
