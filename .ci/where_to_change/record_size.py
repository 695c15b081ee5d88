"""A record size of both programs: 600 bytes, between 540 and 650, its
sample the sentence and the digits in turn, ending on a sentence."""

ROW = "a record size of both programs"

S = "hello world,i am really working hard on proving the efficiency of this list.What you think of this?"
D = "1234567890"


def apply(edit):
    edit.after("bench/payload.hpp", '    {540, "SDSDSDSDs"},\n', '    {600, "SDSDSDSDS"},\n')
    edit.replace("tests/support/expected_report.hpp",
                 "std::array<int, 9> REPORT_PAYLOAD_SIZES{77, 110, 210, 325, 435, 540, 650, 760, 870};",
                 "std::array<int, 10> REPORT_PAYLOAD_SIZES{77, 110, 210, 325, 435, 540, 600, 650, 760, 870};")
    edit.after("tests/run_loop_test.cpp",
               "        {insertionOf<PayloadRecord<540>>(), deletionOf<PayloadRecord<540>>(), 540},\n",
               "        {insertionOf<PayloadRecord<600>>(), deletionOf<PayloadRecord<600>>(), 600},\n")
    text = S + D + S + D + S + D + S + D + S
    lines = "".join(f'     "{S}{D}"\n' for _ in range(4)) + f'     "{S}",\n'
    edit.after("tests/support/expected_samples.hpp", '     534, 6},\n',
               f"    {{600,\n{lines}     {len(text)}, {600 - len(text)}}},\n")
