#pragma once
// Between Google Benchmark and each output (standard output, the report
// file): names kept plain, a console table a person can read, a CSV that holds every case whatever its counters, and a
// write that fails ending the run with one line.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "micro/counters.hpp"

namespace palbench::micro {

// The exit status of a run that went wrong: a flag it cannot use, an output
// it could not write.
inline constexpr int WENT_WRONG = 2;

// 0 when everything written to standard output, through the stream and the
// C library alike, has reached it; else the error (errno) of the write that
// failed, which the flush here is.
inline int standardOutputError() {
    errno = 0;
    std::cout.flush();
    const bool written = std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout);
    return written ? 0 : errno != 0 ? errno : EIO;
}

// The one line of an output that could not be written: what and why.
inline void sayNotWritten(const std::string& destination, int error) {
    std::fprintf(stderr, "palbench_micro: could not write %s: %s\n", destination.c_str(), std::strerror(error));
}

// Ends the run with that line, removing the unfinished report file (when
// there is one) first.
[[noreturn]] inline void failToWrite(const std::string& destination, const std::string& unfinished, int error) {
    if (!unfinished.empty()) ::unlink(unfinished.c_str());
    sayNotWritten(destination, error);
    std::exit(WENT_WRONG);
}

// Google Benchmark's CSV layout, with the header's counters given up front:
// the library's own CSV reporter takes them from the first case reported and
// aborts on any later case that has another, which every filter taking in
// two layouts does. A case lacking one of the counters leaves its field
// empty, as the library's does.
class CsvReporter final : public benchmark::BenchmarkReporter {
    std::set<std::string> counters;  // in the library's order: sorted by name
    // Digits of every number: a count of 2,604,903 must not read 2.6049e+06,
    // as it does at the library's 6.
    static constexpr int PRECISION = 15;

    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    }

public:
    explicit CsvReporter(std::set<std::string> names) : counters(std::move(names)) {}

    bool ReportContext(const Context& context) override {
        PrintBasicContext(&GetErrorStream(), context);
        std::ostream& out = GetOutputStream();
        out.precision(PRECISION);
        out << "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,"
               "error_occurred,error_message";
        for (const std::string& name : counters) out << ',' << quoted(name);
        out << '\n';
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        std::ostream& out = GetOutputStream();
        for (const Run& run : runs) {
            out << quoted(run.benchmark_name()) << ',';
            if (run.error_occurred) {
                out << ",,,,,,,true," << quoted(run.error_message);
            } else {
                out << run.iterations << ',' << run.GetAdjustedRealTime() << ',' << run.GetAdjustedCPUTime() << ','
                    << benchmark::GetTimeUnitString(run.time_unit) << ",,,";
                if (!run.report_label.empty()) out << quoted(run.report_label);
                out << ",,";
            }
            for (const std::string& name : counters) {
                out << ',';
                const auto it = run.counters.find(name);
                if (it != run.counters.end() && !run.error_occurred) out << it->second.value;
            }
            out << '\n';
        }
    }
};

// The console's table for a person to read: one line per case, its time
// per operation, the spread of that time across repetitions, the batch's
// time and what one batch moves, and under a ratio case every entry's time
// and ratio to the PAL. Where repetitions have aggregates, the line is the
// median's, its spread the cv's; a case without them shows its run. A
// counter the case lacks, or whose value is not a number (the cv of a
// counter that is 0 in every repetition), is shown as "-", never as nan.
// Every run and counter goes to the report file whole (--benchmark_out).
class ConsoleTable final : public benchmark::BenchmarkReporter {
    std::vector<std::string> ratioEntries;  // the ratio family's entries in its order
    std::size_t width = 0;                  // of the name column

    static constexpr std::string_view SHOWN_SUFFIX = "/manual_time";
    static constexpr std::size_t NAME_WIDTH = 44;
    // What one batch moves or holds, the one counter shown beside the time.
    static constexpr std::string_view BATCH_COUNTERS[] = {REFS_MOVED, BYTES_MOVED, NODES_STEPPED, BYTES_PER_ELEMENT};

    static std::string plainName(const Run& run) {
        std::string name = run.run_name.str();
        if (name.ends_with(SHOWN_SUFFIX)) name.resize(name.size() - SHOWN_SUFFIX.size());
        return name;
    }

    static const benchmark::Counter* counterOf(const Run& run, std::string_view name) {
        const auto it = run.counters.find(std::string(name));
        return it == run.counters.end() ? nullptr : &it->second;
    }

    // A number to read: whole numbers with thousands separated, others to
    // four significant digits; "-" for a value that is not a number.
    static std::string number(double value) {
        if (!std::isfinite(value)) return "-";
        char text[64];
        if (value == std::floor(value) && std::fabs(value) < 1e15) {
            std::snprintf(text, sizeof text, "%.0f", std::fabs(value));
            std::string digits = text, out;
            for (std::size_t i = 0; i < digits.size(); ++i) {
                if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
                out += digits[i];
            }
            return (value < 0 ? "-" : "") + out;
        }
        std::snprintf(text, sizeof text, "%.4g", value);
        return text;
    }

    static std::string percent(const benchmark::Counter* cv) {
        if (cv == nullptr || !std::isfinite(cv->value)) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f %%", 100 * cv->value);
        return text;
    }

    // The run a case's line shows: its median, else its mean, else its last
    // repetition; and its cv aggregate, or null.
    static std::pair<const Run*, const Run*> shownRuns(const std::vector<const Run*>& runs) {
        const Run* shown = nullptr;
        const Run* cv = nullptr;
        for (const char* wanted : {"median", "mean"})
            for (const Run* run : runs)
                if (shown == nullptr && run->run_type == Run::RT_Aggregate && run->aggregate_name == wanted)
                    shown = run;
        for (const Run* run : runs) {
            if (run->run_type == Run::RT_Aggregate && run->aggregate_name == "cv") cv = run;
            if (shown == nullptr && run->run_type == Run::RT_Iteration) shown = run;
        }
        return {shown, cv};
    }

    // Under a ratio case, each entry's ns per operation and ratio to the
    // PAL (or "-" where the PAL does not run), or why it is out of the
    // running: "holds N" or "projects T" (ns per operation).
    void printRatioTable(const Run& run) {
        constexpr std::size_t PER_LINE = 3;
        std::ostream& out = GetOutputStream();
        std::size_t column = 0;
        for (const std::string& entry : ratioEntries) {
            const benchmark::Counter* ns = counterOf(run, entry + std::string(NS_PER_OP_SUFFIX));
            const benchmark::Counter* over = counterOf(run, entry + std::string(OVER_PAL_SUFFIX));
            const benchmark::Counter* holds = counterOf(run, entry + std::string(CAPACITY_SUFFIX));
            const benchmark::Counter* projects = counterOf(run, entry + std::string(PROJECTED_SUFFIX));
            char cell[96];
            if (ns != nullptr) {
                char ratio[32] = "-";
                if (over != nullptr && std::isfinite(over->value))
                    std::snprintf(ratio, sizeof ratio, "%.4f", over->value);
                std::snprintf(cell, sizeof cell, "  %-18s %9s %7s", entry.c_str(), number(ns->value).c_str(), ratio);
            } else if (holds != nullptr || projects != nullptr) {
                const std::string why = holds != nullptr ? "holds " + number(holds->value)
                                                         : "projects " + number(std::round(projects->value));
                std::snprintf(cell, sizeof cell, "  %-18s %17s", entry.c_str(), ("out: " + why).c_str());
            } else {
                continue;
            }
            if (column % PER_LINE == 0) out << "   ";
            out << cell;
            ++column;
            if (column % PER_LINE == 0) out << '\n';
        }
        if (column % PER_LINE != 0) out << '\n';
    }

    // The entry whose time a ratio case's line shows: the first that runs,
    // the PAL where it does; empty for a case of another family.
    std::string shownEntry(const Run& run) const {
        if (counterOf(run, NS_PER_OP) != nullptr) return "";
        for (const std::string& entry : ratioEntries)
            if (counterOf(run, entry + std::string(NS_PER_OP_SUFFIX)) != nullptr) return entry;
        return "";
    }

    void printCase(const std::vector<const Run*>& runs) {
        std::ostream& out = GetOutputStream();
        const auto [shown, cv] = shownRuns(runs);
        const Run& first = *runs.front();
        // Of a case of several repetitions the library reports the
        // repetitions, then their aggregates: the line is the aggregates',
        // so that each case has one line, and one line one meaning.
        if (!first.error_occurred && first.repetitions > 1 && shown != nullptr && shown->run_type != Run::RT_Aggregate)
            return;
        const std::string name = plainName(first);
        char line[512];
        if (first.error_occurred || shown == nullptr) {
            std::snprintf(line, sizeof line, "%-*s  failed: %s\n", static_cast<int>(width), name.c_str(),
                          first.error_message.c_str());
            out << line;
            return;
        }
        const std::string entry = shownEntry(*shown);
        const bool ratio = !entry.empty();
        // Where the PAL does not run there is no ratio to it.
        const std::string under = !ratio                          ? ""
                                  : entry == ratioEntries.front() ? "every entry: ns per op, over pal"
                                                                  : "every entry: ns per op; the line: " + entry + "'s";
        const std::string timeName = ratio ? entry + std::string(NS_PER_OP_SUFFIX) : std::string(NS_PER_OP);
        const benchmark::Counter* time = counterOf(*shown, timeName);
        std::string moved;
        for (std::string_view counter : BATCH_COUNTERS)
            if (const benchmark::Counter* c = counterOf(*shown, counter))
                moved += std::string(counter) + " " + number(c->value);
        const double real = shown->GetAdjustedRealTime();
        const std::string batch = (real >= 1000 ? number(std::round(real)) : number(std::round(real * 1000) / 1000)) +
                                  " " + benchmark::GetTimeUnitString(shown->time_unit);
        std::snprintf(line, sizeof line, "%-*s %12s %9s %12s  %s%s\n", static_cast<int>(width), name.c_str(),
                      time != nullptr ? number(time->value).c_str() : "-",
                      cv != nullptr ? percent(counterOf(*cv, timeName)).c_str() : "-", batch.c_str(), under.c_str(),
                      moved.c_str());
        out << line;
        if (ratio) printRatioTable(*shown);
    }

public:
    explicit ConsoleTable(std::vector<std::string> entries) : ratioEntries(std::move(entries)) {}

    bool ReportContext(const Context& context) override {
        std::ostream& err = GetErrorStream();
        err << "palbench_micro on " << context.cpu_info.num_cpus << " CPUs at "
            << number(std::round(context.cpu_info.cycles_per_second / 1e6)) << " MHz";
        for (const auto& cache : context.cpu_info.caches)
            err << ", L" << cache.level
                << (cache.type == "Data"          ? "d"
                    : cache.type == "Instruction" ? "i"
                                                  : "")
                << ' ' << cache.size / 1024 << " KiB";
        err << "\n(every repetition, counter and the run's context: --benchmark_out=FILE "
               "--benchmark_out_format=json)\n";
        // The library's width counts the parts the names shown leave out
        // (/manual_time, iterations:n); the longest name shown, a
        // traversal's or a ratio case's at a count, is some 40 characters.
        width = std::min<std::size_t>(context.name_field_width, NAME_WIDTH);
        char header[256];
        std::snprintf(header, sizeof header, "%-*s %12s %9s %12s  %s\n", static_cast<int>(width), "case", "ns/op", "cv",
                      "batch", "per batch");
        GetOutputStream() << header << std::string(width + 60, '-') << '\n';
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        // A call holds every run of one case or of several; each case is one
        // line, in the order its first run comes.
        std::vector<std::pair<std::string, std::vector<const Run*>>> cases;
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            auto it = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.first == name; });
            if (it == cases.end()) it = cases.insert(cases.end(), {name, {}});
            it->second.push_back(&run);
        }
        for (const auto& entry : cases) printCase(entry.second);
    }
};

// Passes every report on to the reporter of a format, and then:
// - empties the iteration part of each name, which Google Benchmark writes
//   when a case sets its own iterations (as the plan does), so that a name is
//   the same however its iterations were chosen and on every machine;
// - flushes, and ends the run with one line on stderr and status 2 when the
//   output could not be written (a full disk, a closed pipe): a report that
//   stops short must not pass for a whole one, and the unfinished report
//   file goes.
// Google Benchmark sets the streams of the reporter it is given; the inner
// reporter writes to the same.
class Output final : public benchmark::BenchmarkReporter {
    std::unique_ptr<benchmark::BenchmarkReporter> inner;
    std::string destination;
    std::string unfinished;  // the report file's temporary name, or empty

    // Each report begins with errno cleared, so that a write that fails in
    // it leaves its reason there for checkWritten.
    void checkWritten() {
        std::ostream& out = GetOutputStream();
        out.flush();
        if (!out) failToWrite(destination, unfinished, errno != 0 ? errno : EIO);
    }

public:
    // reportFile: where the report file is being written, removed when this
    // output fails; empty without one.
    Output(std::unique_ptr<benchmark::BenchmarkReporter> to, std::string where, std::string reportFile)
        : inner(std::move(to)), destination(std::move(where)), unfinished(std::move(reportFile)) {}

    bool ReportContext(const Context& context) override {
        errno = 0;
        inner->SetOutputStream(&GetOutputStream());
        inner->SetErrorStream(&GetErrorStream());
        const bool go = inner->ReportContext(context);
        checkWritten();
        return go;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> renamed = runs;
        for (Run& run : renamed) run.run_name.iterations.clear();
        errno = 0;
        inner->ReportRuns(renamed);
        checkWritten();
    }

    void Finalize() override {
        errno = 0;
        inner->Finalize();
        checkWritten();
    }
};

// The reporter of `format` (console, json or csv), for standard output or
// the report file alike. entries: the ratio family's, in its order, which
// the console's table shows under a ratio case.
inline std::unique_ptr<benchmark::BenchmarkReporter> reporterFor(std::string_view format,
                                                                 std::set<std::string> counters,
                                                                 std::vector<std::string> entries) {
    if (format == "csv") return std::make_unique<CsvReporter>(std::move(counters));
    if (format == "console") return std::make_unique<ConsoleTable>(std::move(entries));
    return std::make_unique<benchmark::JSONReporter>();
}

}  // namespace palbench::micro
