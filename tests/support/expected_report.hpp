#pragma once
// The report's layout as a user sees it, written out once for the tests that
// compare the program's output with it: the total time, then one block per
// payload type with the three containers' average times.

#include <array>
#include <string>
#include <vector>

namespace palbench::support {

// The figures a real run prints in the blocks' headings, in block order.
inline constexpr int REPORT_SUPPORTED_NODES = 2283;
inline constexpr std::array<int, 9> REPORT_PAYLOAD_SIZES{77, 110, 210, 325, 435, 540, 650, 760, 870};

// One interval as the report prints it: "<sec> secs, <usec>".
inline std::string printedTime(long sec, long usec) { return std::to_string(sec) + " secs, " + std::to_string(usec); }

// Stands for an interval whose numbers a test cannot know (see the
// end-to-end tests' masking).
inline const std::string MASKED_TIME = "# secs, #";

// One result block: its heading's figures and its three average times, each
// written as printedTime writes it, or MASKED_TIME.
struct ExpectedBlock {
    int supportedNodes;
    int payloadSize;
    std::string pal, vector, list;
};

// The report that follows the settings line, for `runs` runs; `total` is the
// processing time, written like the blocks' times.
inline std::string expectedReport(const std::string& total, const std::vector<ExpectedBlock>& blocks, int runs) {
    std::string s = "Time taken for processing is " + total + " microsecs\n";
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const ExpectedBlock& b = blocks[k];
        s += "\n--- supported nodes : " + std::to_string(b.supportedNodes) +
             ", node size : " + std::to_string(b.payloadSize) + ", runs : " + std::to_string(runs) + "---";
        // The first block's spelling is part of the report's fixed text.
        s += "\nAvg time for PAL is " + b.pal + (k == 0 ? " microosecs" : " microsecs");
        s += "\nAvg time for Vector is " + b.vector + " microsecs";
        s += "\nAvg time for List is " + b.list + " microsecs";
    }
    return s + "\n";
}

// The report of a real run of `runs` runs, every interval masked.
inline std::string maskedReport(int runs) {
    std::vector<ExpectedBlock> blocks;
    for (int size : REPORT_PAYLOAD_SIZES)
        blocks.push_back({REPORT_SUPPORTED_NODES, size, MASKED_TIME, MASKED_TIME, MASKED_TIME});
    return expectedReport(MASKED_TIME, blocks, runs);
}

}  // namespace palbench::support
