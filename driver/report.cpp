/*
 * Prints the total time, then one block per payload type, writing through both std::cout and
 * printf. The pieces come out in order because the two are synchronised by default.
 */
#include "driver/report.hpp"

#include <cstdio>
#include <iostream>

namespace palbench {

void printReport(const TimeStamp& totalTime, const ResultTable& results, const ResultTable& averages,
                 std::int32_t iterations) {
    std::cout << "Time taken for processing is " << static_cast<long>(totalTime.sec) << " secs, "
              << static_cast<long>(totalTime.usec) << " microsecs\n";
    // Node count and record size come from the last run's results, since averaging fills in only
    // the three times and leaves those fields of averages at zero.
    for (std::size_t k = 0; k < results.size(); ++k) {
        const BenchResult& a = averages[k];
        std::cout << "\n--- supported nodes : " << results[k].supportedNodes
                  << ", node size : " << results[k].payloadSize << ", runs : " << iterations << "---";
        // The first block's spelling is part of the report's fixed text.
        std::printf(
            k == 0 ? "\nAvg time for PAL is %ld secs, %ld microosecs" : "\nAvg time for PAL is %ld secs, %ld microsecs",
            static_cast<long>(a.palTime.sec), static_cast<long>(a.palTime.usec));
        std::printf("\nAvg time for Vector is %ld secs, %ld microsecs", static_cast<long>(a.vectorTime.sec),
                    static_cast<long>(a.vectorTime.usec));
        std::printf("\nAvg time for List is %ld secs, %ld microsecs", static_cast<long>(a.listTime.sec),
                    static_cast<long>(a.listTime.usec));
    }
    // Block lines start with a newline rather than end with one, so this closes the last.
    std::cout << std::endl;
}

}  // namespace palbench
