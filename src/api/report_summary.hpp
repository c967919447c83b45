#pragma once
// The reading of reports run by run, and the summary of their stages as a
// typed request: the reports, the logs that name their seeds and the run
// asked for; each stage's best entry as a row of values.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/failure.hpp"
#include "results/audit.hpp"
#include "results/report_reader.hpp"

namespace tolvane {

// Reads the report at `path` one run at a time, handing each run to `use`
// (which must not keep it). A file that cannot be read or stops being a
// report fails (exit status 2) with one line that names the file (and the
// line: "PATH:N: ..."), the runs before the fault having been handed on.
std::optional<Failure> forEachRunFor(const std::string& path,
                                     const std::function<void(const ReportRun&)>& use);

struct ReportSummaryRequest {
    std::vector<std::string> reports;
    std::vector<std::string> logs; // run logs or sweep logs naming the reports' seeds
    int run = 0;                   // only run K of each report (from 1); 0: every run
};

// One stage of a run: its best entry (the last: scores fall), when it has one.
struct StageSummaryRow {
    std::string report;
    int run = 0;
    std::optional<std::uint32_t> seed; // when a log names it
    int stage = 0;                     // its size
    std::size_t entries = 0;
    bool found = false; // whether the stage has an entry; the rest is its best's
    double score = 0.0; // the exact score re-scored from the listing, else the printed one
    std::string scoreText;
    std::int32_t attempt = 0;
    std::size_t instructionCount = 0;
    std::optional<int> effective; // on the run's series; none when the listing does not read
};

// The runs of the request's reports in order, each with the seeds of its
// stages that the logs name (by stage size). Fails (exit status 2) for a log
// that cannot be read ("--log: LOG: ..."), a report as forEachRunFor does,
// and a run asked for that a report does not hold ("--run K: PATH holds N
// runs"), after the runs before it were handed on.
std::optional<Failure>
forEachSummarisedRun(const ReportSummaryRequest& request,
                     const std::function<void(const std::string& report, const ReportRun& run,
                                              const std::map<int, std::uint32_t>& seeds)>& use);

// The rows of the stages of `run` of the report `path`, scored exactly by
// `auditor`.
std::vector<StageSummaryRow> stageSummaryRows(const std::string& path, const ReportRun& run,
                                              const std::map<int, std::uint32_t>& seeds,
                                              RunAuditor& auditor);

// The effective size of an entry's program, checked on its run's series;
// nothing when its listing does not read back.
std::optional<int> effectiveCount(const ReportRun& run, const ReportEntry& entry);

} // namespace tolvane
