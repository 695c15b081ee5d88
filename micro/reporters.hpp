#pragma once
// Between Google Benchmark and each output (standard output, the report
// file): names kept plain, the ratio family's counters readable on the
// console, a CSV that holds every case whatever its counters, and a write
// that fails ending the run with one line.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "micro/harness.hpp"

namespace palbench::micro {

// The exit status of a run that went wrong: a flag it cannot use, an output
// it could not write.
inline constexpr int WENT_WRONG = 2;

// Whether everything written to standard output, through the stream and the
// C library alike, has reached it.
inline bool standardOutputWritten() {
    std::cout.flush();
    return std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// Ends the run with one line, removing the unfinished report file (when
// there is one) first.
[[noreturn]] inline void failToWrite(const std::string& destination, const std::string& unfinished) {
    if (!unfinished.empty()) ::unlink(unfinished.c_str());
    std::fprintf(stderr, "palbench_micro: could not write %s\n", destination.c_str());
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

// Passes every report on to the reporter of a format, and then:
// - empties the iteration part of each name, which Google Benchmark writes
//   when a case sets its own iterations (as the plan does), so that a name is
//   the same however its iterations were chosen and on every machine;
// - on the console, shows the ratio family's counters as a table under the
//   run's line, in the harness's order and without SI suffixes, in place of
//   the library's single line of some thirty counters;
// - flushes, and ends the run with one line on stderr and status 2 when the
//   output could not be written (a full disk, a closed pipe): a report that
//   stops short must not pass for a whole one, and the unfinished report
//   file goes.
// Google Benchmark sets the streams of the reporter it is given; the inner
// reporter writes to the same.
class Output final : public benchmark::BenchmarkReporter {
    std::unique_ptr<benchmark::BenchmarkReporter> inner;
    std::string destination;
    std::vector<std::string> ratioEntries;  // empty unless the format is the console's
    std::string unfinished;                 // the report file's temporary name, or empty

    void checkWritten() {
        std::ostream& out = GetOutputStream();
        out.flush();
        if (!out) failToWrite(destination, unfinished);
    }

    static bool isRatioCounter(std::string_view name) {
        return name.ends_with(NS_PER_OP_SUFFIX) || name.ends_with(OVER_PAL_SUFFIX);
    }

    void printRatioTable(const Run& run) {
        constexpr std::size_t PER_LINE = 3;
        const bool percent =
            run.run_type == Run::RT_Aggregate && run.aggregate_unit == benchmark::StatisticUnit::kPercentage;
        std::ostream& out = GetOutputStream();
        out << (percent ? "    cv of ns per op, of over pal:\n" : "    ns per op, over pal:\n");
        std::size_t column = 0;
        for (const std::string& entry : ratioEntries) {
            const auto ns = run.counters.find(entry + std::string(NS_PER_OP_SUFFIX));
            const auto over = run.counters.find(entry + std::string(OVER_PAL_SUFFIX));
            if (ns == run.counters.end() || over == run.counters.end()) continue;
            char cell[96];
            if (percent)
                std::snprintf(cell, sizeof cell, "  %-18s %7.2f %% %6.2f %%", entry.c_str(), 100 * ns->second.value,
                              100 * over->second.value);
            else
                std::snprintf(cell, sizeof cell, "  %-18s %9.3f %8.4f", entry.c_str(), ns->second.value,
                              over->second.value);
            out << cell << (++column % PER_LINE == 0 ? "\n" : "");
        }
        if (column % PER_LINE != 0) out << '\n';
    }

public:
    // entries: the ratio family's entries in its order, for a console
    // format; empty for the others. reportFile: where the report file is
    // being written, removed when this output fails; empty without one.
    Output(std::unique_ptr<benchmark::BenchmarkReporter> to, std::string where, std::vector<std::string> entries,
           std::string reportFile)
        : inner(std::move(to)),
          destination(std::move(where)),
          ratioEntries(std::move(entries)),
          unfinished(std::move(reportFile)) {}

    bool ReportContext(const Context& context) override {
        inner->SetOutputStream(&GetOutputStream());
        inner->SetErrorStream(&GetErrorStream());
        const bool go = inner->ReportContext(context);
        checkWritten();
        return go;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> renamed = runs;
        for (Run& run : renamed) run.run_name.iterations.clear();
        if (ratioEntries.empty()) {
            inner->ReportRuns(renamed);
        } else {
            for (Run& run : renamed) {
                Run shown = run;
                std::erase_if(shown.counters, [](const auto& counter) { return isRatioCounter(counter.first); });
                inner->ReportRuns({shown});
                if (shown.counters.size() != run.counters.size()) printRatioTable(run);
            }
        }
        checkWritten();
    }

    void Finalize() override {
        inner->Finalize();
        checkWritten();
    }
};

// The reporter of `format` (console, json or csv) for standard output
// (display) or the report file. The display's console and JSON reporters
// are the library's defaults, which follow its colour and tabular flags.
inline std::unique_ptr<benchmark::BenchmarkReporter> reporterFor(std::string_view format, bool display,
                                                                 std::set<std::string> counters) {
    if (format == "csv") return std::make_unique<CsvReporter>(std::move(counters));
    if (display) return std::unique_ptr<benchmark::BenchmarkReporter>(benchmark::CreateDefaultDisplayReporter());
    if (format == "console") return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
    return std::make_unique<benchmark::JSONReporter>();
}

}  // namespace palbench::micro
