#include "driver/palbench.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "bench/workloads.hpp"
#include "driver/report.hpp"
#include "platform/platform.hpp"

namespace palbench {
namespace {

// The one line of a failure, on standard error. It runs when memory may have
// run out, so it builds no string and allocates nothing: the C library writes
// the fixed pieces to the unbuffered stream.
int fail(const char* what, const char* why) {
    std::fprintf(stderr, "palbench: %s: %s\n", what, why);
    return 1;
}

int failNoStack(int error) {
    std::fprintf(stderr, "palbench: cannot have a %lu-byte stack for the workloads: %s\n",
                 static_cast<unsigned long>(WORKLOAD_STACK_BYTES), std::strerror(error));
    return 1;
}

// The stream and the C library's buffer both have to reach the file.
bool outputDelivered() {
    std::cout.flush();
    const bool streamOk = static_cast<bool>(std::cout);
    const bool fileOk = std::fflush(stdout) == 0 && !std::ferror(stdout);
    return streamOk && fileOk;
}

}  // namespace

int runBenchmark(const CommandLine& commandLine, const BenchTable& table) {
    ResultTable results;  // every call overwrites every field
    ResultTable averages{};
    TimeStamp totalTime{};
    auto runs = [&] {
        prefaultWorkloadFrame();
        totalTime = runAll(table, commandLine.iterations, results, averages);
    };
    int rc = 0;
    // Only the workloads allocate in here: a bad_alloc is a container's.
    try {
        rc = platform::runOnStack(WORKLOAD_STACK_BYTES, runs);
    } catch (const std::bad_alloc&) {
        return fail("a container could not obtain memory", "run abandoned, no report");
    }
    if (rc != 0) return failNoStack(rc);
    printReport(totalTime, results, averages, commandLine.iterations);
    return 0;
}

int runPalbench(int argc, const char* const* argv) {
    platform::reportBrokenPipesAsWriteErrors();
    const CommandLine commandLine = parseCommandLine(argc, argv);
    std::cout << commandLine.text;
    int status = 0;
    if (!commandLine.showUsage) {
        applySettings(commandLine);
        status = runBenchmark(commandLine, makeBenchTable(commandLine.operation));
    }
    if (!outputDelivered() && status == 0) {
        return fail("cannot write to standard output", platform::writeErrorText(errno));
    }
    return status;
}

}  // namespace palbench
