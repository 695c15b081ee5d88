// Runs the built program as a user would and compares its whole output with
// the report's layout, the measured numbers masked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/expected_texts.hpp"

namespace {

const char* const PROGRAM = PALBENCH_EXE;          // set by the build
constexpr bool SANITIZED = PALBENCH_SANITIZED != 0;  // likewise

struct Outcome {
    int status;  // exit status, or 128 + the signal that ended it
    std::string out, err;
};

struct Limits {
    rlim_t stackBytes = RLIM_INFINITY;
    rlim_t addressSpaceBytes = RLIM_INFINITY;
};

std::string slurp(std::FILE* f) {
    std::fflush(f);
    std::string s;
    char buf[4096];
    std::rewind(f);
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
}

// argv holds every element, the program's name included; an empty argv is
// handed over as such. stdoutPath, when given, replaces the captured output.
Outcome run(const std::vector<std::string>& argv, Limits limits = {}, const char* stdoutPath = nullptr) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit stack{limits.stackBytes, limits.stackBytes};
        const rlimit as{limits.addressSpaceBytes, limits.addressSpaceBytes};
        if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(125);
        const int outFd = stdoutPath ? open(stdoutPath, O_WRONLY) : fileno(out);
        if (outFd < 0) _exit(126);
        dup2(outFd, STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        char* const noEnv[] = {nullptr};
        execve(PROGRAM, args.data(), noEnv);
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome o{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), slurp(out), slurp(err)};
    std::fclose(out);
    std::fclose(err);
    return o;
}

// The measured numbers of a report, every "<sec> secs, <usec> micro..." of
// it, and the report with each of those numbers replaced by '#'.
struct Scan {
    std::string masked;
    std::vector<std::pair<long, long>> times;
};

Scan scan(const std::string& report) {
    const std::string sep = " secs, ";
    const auto isNumberChar = [](char c) { return (c >= '0' && c <= '9') || c == '-'; };
    Scan result;
    std::size_t from = 0;
    for (std::size_t at; (at = report.find(sep, from)) != std::string::npos;) {
        std::size_t begin = at;
        while (begin > from && isNumberChar(report[begin - 1])) --begin;
        std::size_t end = at + sep.size();
        while (end < report.size() && isNumberChar(report[end])) ++end;
        result.times.emplace_back(std::stol(report.substr(begin, at - begin)),
                                  std::stol(report.substr(at + sep.size(), end - at - sep.size())));
        result.masked += report.substr(from, begin - from) + "#" + sep + "#";
        from = end;
    }
    result.masked += report.substr(from);
    return result;
}

std::string masked(const std::string& report) { return scan(report).masked; }

const int SIZES[] = {77, 110, 210, 325, 435, 540, 650, 760, 870};

// The whole output of an accepted command line, numbers masked.
std::string layout(int iterations, const std::string& settingsText) {
    const std::string runs = std::to_string(iterations);
    std::string s = "\nNo of iterations is " + runs + settingsText + "\n";
    s += "Time taken for processing is # secs, # microsecs\n";
    for (int size : SIZES) {
        s += "\n--- supported nodes : 2283, node size : " + std::to_string(size) + ", runs : " + runs + "---";
        s += size == 77 ? "\nAvg time for PAL is # secs, # microosecs" : "\nAvg time for PAL is # secs, # microsecs";
        s += "\nAvg time for Vector is # secs, # microsecs";
        s += "\nAvg time for List is # secs, # microsecs";
    }
    return s + "\n";
}

using namespace palbench::expected;

TEST(Palbench, PrintsTheReportForEveryRowOfTheDecisionTable) {
    struct Row {
        std::vector<std::string> words;
        int iterations;
        const std::string& settings;
    };
    const Row rows[] = {
        {{"1"}, 1, INSERT_START},
        {{"1", "rand"}, 1, INSERT_RANDOM},
        {{"1", "END"}, 1, INSERT_END},
        {{"0", "delete"}, 1, INSERT_START},
        {{"1", "rand", "delete"}, 1, DELETE_RANDOM},
        {{"1", "end", "Delete"}, 1, DELETE_END},
        {{"1", "start", "delete"}, 1, DELETE_START},
        {{"1", "ends", "delete"}, 1, DELETE_START},
        {{"1", "rand", "insert"}, 1, INSERT_RANDOM},
        {{"1", "end", "insert"}, 1, INSERT_END},
        {{"-5", "start", "insert"}, 1, INSERT_START},
        {{"1", "end", "erase"}, 1, INSERT_START},
        {{"2x", "end", "delete"}, 2, DELETE_END},
    };
    for (const Row& row : rows) {
        std::vector<std::string> argv{"palbench"};
        argv.insert(argv.end(), row.words.begin(), row.words.end());
        std::string cmd;
        for (const auto& w : argv) cmd += w + ' ';
        SCOPED_TRACE(cmd);
        const Outcome o = run(argv);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(masked(o.out), layout(row.iterations, row.settings));
    }
}

TEST(Palbench, ReportsWholeMillisecondsAndNonNegativeTimes) {
    const Outcome o = run({"palbench", "2", "end", "delete"});
    ASSERT_EQ(o.status, 0);
    const Scan found = scan(o.out);
    ASSERT_EQ(found.times.size(), 1u + 9 * 3) << "the total and three lines per block";
    for (const auto& [sec, usec] : found.times) {
        EXPECT_GE(sec, 0);
        EXPECT_GE(usec, 0);
        EXPECT_LT(usec, 1'000'000);
    }
    EXPECT_EQ(found.times[0].second % 1000, 0) << "the total is two clock readings apart";
}

TEST(Palbench, PrintsUsageForAWrongWordCount) {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"./palbench"}, {"./palbench", "3", "rand", "delete", "now"}}) {
        const Outcome o = run(argv);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "Usage is ./palbench" + USAGE_TAIL);
        EXPECT_EQ(o.err, "");
    }
}

TEST(Palbench, NamesItselfWhenTheArgumentVectorIsEmpty) {
    const Outcome o = run({});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Usage is palbench" + USAGE_TAIL);
    EXPECT_EQ(o.err, "");
}

TEST(Palbench, RunsTheSameWithAOneMebibyteStackLimit) {
    for (const auto& [operation, settings] : {std::pair{"insert", INSERT_END}, std::pair{"delete", DELETE_END}}) {
        const Outcome o = run({"palbench", "1", "end", operation}, {.stackBytes = 1 << 20});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(masked(o.out), layout(1, settings));
    }
}

TEST(Palbench, FailsWithOneLineWhenStandardOutputCannotBeWritten) {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"palbench", "1", "end", "insert"}, {"palbench"}}) {
        const Outcome o = run(argv, {}, "/dev/full");
        EXPECT_NE(o.status, 0);
        EXPECT_LT(o.status, 128) << "ended by a signal";
        EXPECT_EQ(o.err, "palbench: cannot write to standard output: No space left on device\n");
    }
}

TEST(Palbench, FailsWithOneLineWhenTheWorkloadStackCannotBeHad) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than this limit";
    const Outcome o = run({"palbench", "1", "end", "insert"}, {.addressSpaceBytes = 8000 << 10});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\nNo of iterations is 1" + INSERT_END + "\n") << "no report";
    EXPECT_EQ(o.err,
              "palbench: cannot start the workload thread with a 10000000-byte stack: Resource temporarily "
              "unavailable\n");
}

TEST(Palbench, FailsWithOneLineWhenAContainerRunsOutOfMemory) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than this limit";
    const Outcome o = run({"palbench", "1", "end", "insert"}, {.addressSpaceBytes = 20000 << 10});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\nNo of iterations is 1" + INSERT_END + "\n") << "no report";
    EXPECT_EQ(o.err, "palbench: a container could not obtain memory: run abandoned, no report\n");
}

}  // namespace
