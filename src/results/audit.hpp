#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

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

} // namespace tolvane
