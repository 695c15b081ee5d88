// Runs the built program as a user would and compares its whole output with
// the report's layout, the measured numbers masked.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/expected_report.hpp"
#include "tests/support/expected_texts.hpp"

namespace {

const char* const PROGRAM = PALBENCH_EXE;            // set by the build
constexpr bool SANITIZED = PALBENCH_SANITIZED != 0;  // likewise

constexpr std::uint64_t NO_LIMIT = UINT64_MAX;

// How the program is started. The resource limits are POSIX's (setrlimit):
// only the Linux runs can set them.
struct Setup {
    std::uint64_t stackBytes = NO_LIMIT;
    std::uint64_t addressSpaceBytes = NO_LIMIT;
    bool unwritableStdout = false;  // a standard output that refuses every write
    bool closedPipeStdout = false;  // a pipe whose reading end is closed before the program starts
    // Windows: the client end of a named pipe whose server has disconnected
    // it, where a POSIX pipe whose reader has gone is seen under wine.
    bool disconnectedPipeStdout = false;
    std::string program = PROGRAM;
};

struct Outcome {
    // The exit status; a run ended by a crash gives 128 + the signal on Linux
    // and the exception's code on Windows (0xC00000FD for a stack overflow,
    // negative as an int).
    int status;
    // What the program wrote, each line ending in '\n' (see rawOut).
    std::string out, err;
    // Standard output byte for byte, with the line ends of the platform's text
    // mode: "\r\n" on Windows.
    std::string rawOut;
};

// --- Starting the program: the one part that differs between the platforms.
#ifdef _WIN32

constexpr bool POSIX_RUNS = false;
constexpr const char* LINE_END = "\r\n";
// The C run-time turns the system's refusal of a write to a read-only handle
// into EBADF; the wording of its errors is the run-time's own.
const std::string UNWRITABLE_STDOUT_REASON = std::strerror(EBADF);
// What runOnStack gives for a reserve that is too small.
const std::string NO_STACK_REASON = std::strerror(ENOMEM);

// The C run-time writes "\n" to a text-mode stream as "\r\n"; the
// comparisons read it back as "\n", so that one layout serves both platforms.
std::string fromTextMode(const std::string& s) {
    std::string lines;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (!(s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n')) lines += s[k];
    return lines;
}

// A new temporary file, gone once its last handle is closed, with a handle
// that a child inherits: write access for capturing, or read access only.
HANDLE temporaryFile(DWORD access) {
    char dir[MAX_PATH + 1], path[MAX_PATH + 1];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "pb", 0, path) == 0) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string contents(HANDLE file) {
    std::string s;
    char buf[4096];
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    for (DWORD n; ReadFile(file, buf, sizeof buf, &n, nullptr) && n > 0;) s.append(buf, n);
    return s;
}

std::wstring wide(const std::string& utf8) {
    std::wstring w(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(),
                                      static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return w;
}

// A pipe's writing end that a child inherits, its reading end already closed.
HANDLE closedPipe() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reading = INVALID_HANDLE_VALUE, writing = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&reading, &writing, &inherited, 0)) return INVALID_HANDLE_VALUE;
    CloseHandle(reading);
    return writing;
}

// A named pipe's client end that a child inherits, its server end already
// disconnected and closed.
HANDLE disconnectedPipe() {
    const std::string name = "\\\\.\\pipe\\palbench_e2e_" + std::to_string(GetCurrentProcessId());
    const HANDLE server =
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE client = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
    DisconnectNamedPipe(server);
    CloseHandle(server);
    return client;
}

// argv holds every element, the program's name included, in UTF-8; the
// program is handed them as the wide command line Windows keeps. Windows
// hands a program one command line, which its C run-time splits at blanks;
// the tests' words have none, so joining them is the whole quoting.
Outcome run(const std::vector<std::string>& argv, const Setup& setup = {}) {
    if (setup.stackBytes != NO_LIMIT || setup.addressSpaceBytes != NO_LIMIT) ADD_FAILURE() << "no limits on Windows";
    if (setup.disconnectedPipeStdout && setup.closedPipeStdout) ADD_FAILURE() << "one standard output at a time";
    std::wstring commandLine;
    for (const std::string& word : argv) {
        if (word.empty() || word.find_first_of(" \t\"") != std::string::npos)
            ADD_FAILURE() << "needs quoting: " << word;
        commandLine += (commandLine.empty() ? L"" : L" ") + wide(word);
    }
    const bool pipe = setup.closedPipeStdout || setup.disconnectedPipeStdout;
    const HANDLE out = setup.closedPipeStdout ? closedPipe()
                       : setup.disconnectedPipeStdout
                           ? disconnectedPipe()
                           : temporaryFile(setup.unwritableStdout ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE);
    const HANDLE err = temporaryFile(GENERIC_READ | GENERIC_WRITE);
    Outcome o{-1, "", "", ""};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    // Under load wine now and then refuses to create a process, with an
    // internal error (1359); the call is made again. Anything a first
    // attempt wrote would stay in the files and fail the comparison.
    const auto started = [&] {
        for (int attempt = 1;; ++attempt) {
            if (CreateProcessW(wide(setup.program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &child))
                return true;
            if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return false;
        }
    };
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE && started()) {
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        o.status = static_cast<int>(code);
        o.rawOut = pipe ? "" : contents(out);
        o.out = fromTextMode(o.rawOut);
        o.err = fromTextMode(contents(err));
    } else {
        ADD_FAILURE() << "cannot start " << setup.program << ": error " << GetLastError();
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return o;
}

#else

constexpr bool POSIX_RUNS = true;
constexpr const char* LINE_END = "\n";
const std::string UNWRITABLE_STDOUT_REASON = "No space left on device";  // /dev/full
const std::string NO_STACK_REASON = "Resource temporarily unavailable";  // the thread's stack: EAGAIN

std::string slurp(std::FILE* f) {
    std::fflush(f);
    std::string s;
    char buf[4096];
    std::rewind(f);
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
}

rlim_t limit(std::uint64_t bytes) { return bytes == NO_LIMIT ? RLIM_INFINITY : static_cast<rlim_t>(bytes); }

// argv holds every element, the program's name included; an empty argv is
// handed over as such.
Outcome run(const std::vector<std::string>& argv, const Setup& setup = {}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // The reading end is closed before the program starts, so that no write
    // of the program can find a reader.
    if (setup.disconnectedPipeStdout) ADD_FAILURE() << "no named pipes on Linux";
    int pipeEnds[2] = {-1, -1};
    if (setup.closedPipeStdout && (pipe(pipeEnds) != 0 || close(pipeEnds[0]) != 0)) ADD_FAILURE() << "no pipe";
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit stack{limit(setup.stackBytes), limit(setup.stackBytes)};
        const rlimit as{limit(setup.addressSpaceBytes), limit(setup.addressSpaceBytes)};
        if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(125);
        const int outFd = setup.closedPipeStdout   ? pipeEnds[1]
                          : setup.unwritableStdout ? open("/dev/full", O_WRONLY)
                                                   : fileno(out);
        if (outFd < 0) _exit(126);
        dup2(outFd, STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        char* const noEnv[] = {nullptr};
        execve(setup.program.c_str(), args.data(), noEnv);
        _exit(127);
    }
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    const std::string written = slurp(out);
    Outcome o{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), written, slurp(err), written};
    std::fclose(out);
    std::fclose(err);
    return o;
}

#endif
// --- End of the platform's part.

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

const std::string NO_STACK_LINE =
    "palbench: cannot have a 10000000-byte stack for the workloads: " + NO_STACK_REASON + "\n";

using namespace palbench::support;

// The whole output of an accepted command line, numbers masked.
std::string layout(int iterations, const std::string& settingsText) {
    return settingsLine(iterations, settingsText) + maskedReport(iterations);
}

TEST(Palbench, PrintsTheReportForEveryRowOfTheCommandLineRules) {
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
        // Characters beyond ASCII match no letter and are no digit, on every
        // platform: Windows' narrow command line would have mapped them to
        // their nearest ASCII letters and digits first.
        // ５ ｒａｎｄ ｄｅｌｅｔｅ
        {{"\uFF15", "\uFF52\uFF41\uFF4E\uFF44", "\uFF44\uFF45\uFF4C\uFF45\uFF54\uFF45"}, 1, INSERT_START},
        {{"\uFF12", "\uFF45\uFF4E\uFF44"}, 1, INSERT_START},  // ２ ｅｎｄ
        {{"2", "end", "\u0130NSERT"}, 2, INSERT_START},       // İNSERT
        {{"2", "end", "\u0131nsert"}, 2, INSERT_START},       // ınsert
        {{"2", "r\u00C4nd"}, 2, INSERT_START},                // rÄnd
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
    ASSERT_EQ(found.times.size(), 1u + REPORT_PAYLOAD_SIZES.size() * 3) << "the total and three lines per block";
    for (const auto& [sec, usec] : found.times) {
        EXPECT_GE(sec, 0);
        EXPECT_GE(usec, 0);
        EXPECT_LT(usec, 1'000'000);
    }
    EXPECT_EQ(found.times[0].second % 1000, 0) << "the total is two clock readings apart";
}

// Both writers of standard output, the stream and printf, go through the
// same text mode: every line of the report ends as the platform ends lines.
TEST(Palbench, EndsEveryLineAsThePlatformsTextModeDoes) {
    if (POSIX_RUNS) GTEST_SKIP() << "Linux has no text mode: lines end as they are written";
    const Outcome o = run({"palbench", "1", "rand", "insert"});
    ASSERT_EQ(o.status, 0);
    std::string expected;
    for (char c : o.out) expected += c == '\n' ? std::string(LINE_END) : std::string(1, c);
    EXPECT_EQ(o.rawOut, expected);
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
    if (!POSIX_RUNS) GTEST_SKIP() << "a Windows program is handed a command line, not an argument vector";
    const Outcome o = run({});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Usage is palbench" + USAGE_TAIL);
    EXPECT_EQ(o.err, "");
}

TEST(Palbench, RunsTheSameWithAOneMebibyteStackLimit) {
    if (!POSIX_RUNS) GTEST_SKIP() << "the stack limit is POSIX's (setrlimit); Windows reserves the stack at link time";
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
        const Outcome o = run(argv, {.unwritableStdout = true});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "palbench: cannot write to standard output: " + UNWRITABLE_STDOUT_REASON + "\n");
    }
}

// Also on a stack of 16 KiB, about the least the program starts on: the line
// must not take more stack than the program's start does. Where the stack
// sits varies from run to run, and so whether a deeper failure path would
// overflow it: the run is made several times.
TEST(Palbench, FailsWithOneLineWhenTheWorkloadStackCannotBeHad) {
    if (!POSIX_RUNS) GTEST_SKIP() << "the address-space limit is POSIX's (setrlimit)";
    if (SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than this limit";
    struct Row {
        ::Setup setup;
        int runs;
    };
    const Row rows[] = {
        {{.addressSpaceBytes = 8000 << 10}, 1},
        {{.stackBytes = 16 << 10, .addressSpaceBytes = 10'240'000}, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "stack limit " << row.setup.stackBytes);
        for (int k = 0; k < row.runs; ++k) {
            const Outcome o = run({"palbench", "1", "end", "insert"}, row.setup);
            ASSERT_EQ(o.status, 1) << "run " << k;
            EXPECT_EQ(o.out, settingsLine(1, INSERT_END)) << "no report";
            EXPECT_EQ(o.err, NO_STACK_LINE);
        }
    }
}

// Also when standard output fails as well: the first failure is the one
// reported, on one line.
TEST(Palbench, FailsWithOneLineWhenAContainerRunsOutOfMemory) {
    if (!POSIX_RUNS) GTEST_SKIP() << "the address-space limit is POSIX's (setrlimit)";
    if (SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than this limit";
    for (const bool unwritable : {false, true}) {
        SCOPED_TRACE(unwritable ? "standard output unwritable" : "standard output a file");
        const Outcome o =
            run({"palbench", "1", "end", "insert"}, {.addressSpaceBytes = 20000 << 10, .unwritableStdout = unwritable});
        EXPECT_EQ(o.status, 1);
        if (!unwritable) {
            EXPECT_EQ(o.out, settingsLine(1, INSERT_END)) << "no report";
        }
        EXPECT_EQ(o.err, "palbench: a container could not obtain memory: run abandoned, no report\n");
    }
}

// A reader that has gone is a failed write like any other: status 1 and the
// line, where a signal would end the program without either. On Windows
// the reader goes in either of two ways, and the line reads the same.
TEST(Palbench, FailsWithOneLineWhenStandardOutputIsAPipeWithoutAReader) {
    std::vector<::Setup> gone{{.closedPipeStdout = true}};
    if (!POSIX_RUNS) gone.push_back({.disconnectedPipeStdout = true});
    for (const ::Setup& setup : gone) {
        SCOPED_TRACE(setup.closedPipeStdout ? "reading end closed" : "disconnected by its server");
        for (const std::vector<std::string>& argv :
             {std::vector<std::string>{"palbench", "1", "end", "insert"}, {"palbench"}}) {
            const Outcome o = run(argv, setup);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "palbench: cannot write to standard output: " + std::string(std::strerror(EPIPE)) + "\n");
        }
    }
}

// --- The stack reserve that Windows takes from the executable's header.

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where SizeOfStackReserve lies in a PE image and how wide it is (4 bytes in
// PE32, 8 in PE32+); at 0 when the bytes are no PE image.
struct ReserveField {
    std::size_t at = 0;
    std::size_t width = 0;
};

ReserveField stackReserveField(const std::string& image) {
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(image[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(image[at + 1])) << 8;
    };
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return {};
    const std::size_t pe = u16(0x3c) | u16(0x3e) << 16;  // e_lfanew
    constexpr std::size_t optionalHeader = 4 + 20;       // after "PE\0\0" and the file header
    constexpr std::size_t reserveOffset = 72;            // the same in PE32 and PE32+
    if (image.size() < pe + optionalHeader + reserveOffset + 8 || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return {};
    const unsigned magic = u16(pe + optionalHeader);
    if (magic != 0x10b && magic != 0x20b) return {};
    return {pe + optionalHeader + reserveOffset, magic == 0x10b ? 4u : 8u};
}

std::uint64_t readReserve(const std::string& image, ReserveField f) {
    std::uint64_t v = 0;
    for (std::size_t k = f.width; k-- > 0;) v = v << 8 | static_cast<unsigned char>(image[f.at + k]);
    return v;
}

void writeReserve(std::string& image, ReserveField f, std::uint64_t v) {
    for (std::size_t k = 0; k < f.width; ++k, v >>= 8) image[f.at + k] = static_cast<char>(v & 0xff);
}

TEST(Palbench, ReservesTheWorkloadStackWhenLinked) {
    if (POSIX_RUNS) GTEST_SKIP() << "Linux takes the main thread's stack from ulimit -s, not from the executable";
    const std::string image = fileBytes(PROGRAM);
    const ReserveField field = stackReserveField(image);
    ASSERT_NE(field.width, 0u) << PROGRAM << " is no PE image";
    EXPECT_EQ(field.width, sizeof(void*)) << "PE32 for a 32-bit build, PE32+ for a 64-bit one";
    EXPECT_EQ(readReserve(image, field), 10'000'000u);
}

// The same program with a smaller reserve in its header: it refuses to run
// the workloads instead of overflowing its stack in one of them.
TEST(Palbench, FailsWithOneLineWhenItsStackReserveIsTooSmall) {
    if (POSIX_RUNS) GTEST_SKIP() << "Linux takes the main thread's stack from ulimit -s, not from the executable";
    std::string image = fileBytes(PROGRAM);
    const ReserveField field = stackReserveField(image);
    ASSERT_NE(field.width, 0u) << PROGRAM << " is no PE image";
    writeReserve(image, field, 4u << 20);  // room for one PAL, not the 10,000,000 bytes asked for
    const std::string copy = testing::TempDir() + "palbench_small_stack.exe";
    std::ofstream(copy, std::ios::binary) << image;

    const Outcome o = run({"palbench", "1", "end", "insert"}, {.program = copy});
    std::remove(copy.c_str());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, settingsLine(1, INSERT_END)) << "no report";
    EXPECT_EQ(o.err, NO_STACK_LINE);
}

}  // namespace
