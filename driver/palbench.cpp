#include "driver/palbench.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <new>
#include <string_view>

#include "bench/workloads.hpp"
#include "driver/report.hpp"
#include "platform/platform.hpp"

namespace palbench {
namespace {

// The one line of a failure on standard error, its pieces put together in a
// fixed buffer and written in one go. It runs when memory or the stack may
// have run out (the workloads' thread could not be had), so it allocates
// nothing and takes no stream: the C library formats to its unbuffered
// standard error through a buffer of 8 KiB on the stack, more than the
// smallest stack the program starts on has left. A line too long for the
// buffer is cut short; none of the program's comes near it.
int fail(std::initializer_list<std::string_view> pieces) {
    char line[256];
    std::size_t length = 0;
    for (const std::string_view piece : pieces) {
        const std::size_t taken = std::min(piece.size(), sizeof line - 1 - length);
        std::memcpy(line + length, piece.data(), taken);
        length += taken;
    }
    line[length++] = '\n';
    platform::writeStandardError(line, length);
    return 1;
}

int failNoStack(int error) {
    char bytes[24];
    const auto [end, ignored] = std::to_chars(bytes, bytes + sizeof bytes, WORKLOAD_STACK_BYTES);
    return fail({"palbench: cannot have a ", std::string_view(bytes, static_cast<std::size_t>(end - bytes)),
                 "-byte stack for the workloads: ", std::strerror(error)});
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
        return fail({"palbench: a container could not obtain memory: run abandoned, no report"});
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
        return fail({"palbench: cannot write to standard output: ", platform::writeErrorText(errno)});
    }
    return status;
}

}  // namespace palbench
