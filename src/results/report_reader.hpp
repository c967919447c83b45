#pragma once
// Reads a report back: its runs, their header settings, stages and entries,
// with the line number of everything read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "model/instruction.hpp"

namespace tolvane {

struct ReportEntry {
    int line = 0; // of its attempt line; lines count from 1 over the whole file
    int stageSize = 0;
    std::int32_t attempt = 0;
    std::string scoreText;                 // as printed, such as "91.000000"
    double score = 0.0;                    // the printed value
    int listingLine = 0;                   // first line of its listing
    std::string listing;                   // the listing text, every line ended by a line feed
    std::vector<Instruction> instructions; // the listing read back, 1 to count
    // Why the listing does not read back, at its line of the report
    // (Failure::line); nothing if it does.
    std::optional<Failure> listingProblem;
};

struct ReportStage {
    int size = 0;
    int line = 0; // of the separator's line of equals signs that opens it
    std::vector<ReportEntry> entries;
};

struct ReportRun {
    int number = 0; // 1 for the first run of the file
    int line = 0;   // of the header's first line
    // What the header records: series, attempts, step limit and shares. The
    // stage count, seeds, report path and jobs are not in the report.
    ExperimentSettings settings;
    std::vector<ReportStage> stages;
    // False when the run stops inside a stage: it was cut short. The report
    // does not record how many stages a run was to have, so a run that ends
    // after a separator counts as complete.
    bool complete = false;
    std::string incompleteReason;
};

struct Report {
    std::vector<ReportRun> runs;
    int lineCount = 0;
};

class LineSource;

// Reads a report one run at a time, holding the run being read and a few
// lines, not the file: a report of any size reads in the memory of its
// largest run. Runs, line numbers and failures are the same as readReport's.
class ReportReader {
  public:
    // Reads `bytes`, which must outlive the reader.
    explicit ReportReader(std::string_view bytes);
    // Reads the report file at `path`; a file that cannot be opened fails at
    // line 0 with the reason.
    static Result<std::unique_ptr<ReportReader>> open(const std::string& path);
    ~ReportReader();
    ReportReader(const ReportReader&) = delete;
    ReportReader& operator=(const ReportReader&) = delete;

    // The next run; nothing after the last; the failure where the bytes stop
    // being a report (then again on every later call). A file that cannot be
    // read further fails at line 0 with the reason.
    Result<std::optional<ReportRun>> next();
    // The lines read so far: the file's count once next() has given nothing.
    int lineCount() const;

  private:
    class Impl;
    explicit ReportReader(std::unique_ptr<LineSource> source);
    std::unique_ptr<Impl> reader_;
};

// Reads the bytes of a report. A file that is not a report (also an empty or
// binary one, or one with a cut header) fails (exit status 2) at its first
// line that does not fit; a run that stops inside a stage, even within an
// entry's text, is read as far as it goes and marked incomplete.
Result<Report> readReport(const std::string& bytes);

// Reads the report file at `path`; a file that cannot be read fails at line 0
// with the reason.
Result<Report> readReportFile(const std::string& path);

// `text` cut to `limit` bytes, for quoting a line in a message; the message
// is made printable (printableText) where it is printed, once.
std::string quotedLine(const std::string& text, std::size_t limit = 60);

} // namespace tolvane
