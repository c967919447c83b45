#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/line_source.hpp"
#include "model/failure.hpp"
#include "results/report_reader.hpp"

namespace tolvane {

struct Program;

// One thing that does not hold, at a line of the report.
struct AuditFinding {
    int line = 0;
    std::string message;
};

struct AuditResult {
    std::vector<AuditFinding> findings; // in line order
    std::vector<std::string> notes;     // incomplete runs: no fault of the report
    int runs = 0;
    int entries = 0;
    int exact = 0; // entries whose listing re-scores to exactly the printed score
    // The float score of each such entry, by the line of its attempt: the
    // report prints six decimals, which do not tell every float apart.
    std::map<int, float> exactScores;
};

// Checks every run of `report`: each listing reads back and lists again as
// printed, re-scores against its run's series and step limit to the printed
// score, and has at most its stage's size of instructions; each entry names
// its stage's size; within a stage attempts rise (up to the header's attempts)
// and scores fall.
AuditResult auditReport(const Report& report);

// Audits runs one at a time, as auditReport does each: for a reader that
// holds one run at a time. Its result counts that run alone.
class RunAuditor {
  public:
    RunAuditor();
    ~RunAuditor();
    RunAuditor(const RunAuditor&) = delete;
    RunAuditor& operator=(const RunAuditor&) = delete;

    AuditResult audit(const ReportRun& run);

  private:
    // One program for every entry: it is large and needs no allocation per use.
    std::unique_ptr<Program> program_;
};

// Checks that the header of each run is, byte for byte, the one a run with
// its settings writes: the reader takes numbers with leading zeros or "-0" for
// the numbers they show, which no run writes. Reads the report's lines a
// second time, beside its reader, in step with the runs it gives.
class HeaderTextAudit {
  public:
    // Opens the report at `path`; fails when it cannot be read. A report that
    // is no regular file (a pipe, which gives its bytes once) is not read
    // again, and check() finds nothing in it.
    static Result<HeaderTextAudit> open(const std::string& path);

    // The first line of `run`'s header that differs, with what a run of its
    // settings writes there; nothing when none does. Runs come in file order.
    // Fails when the report cannot be read further.
    Result<std::optional<AuditFinding>> check(const ReportRun& run);

  private:
    explicit HeaderTextAudit(std::unique_ptr<LineSource> source) : source_(std::move(source)) {}

    std::unique_ptr<LineSource> source_;
    int line_ = 0; // lines read so far
};

} // namespace tolvane
