/*
 * Reads reports one run at a time and turns the stages of a run into summary rows. forEachRunFor
 * drives the reader, and forEachSummarisedRun wraps it to choose runs and attach the seeds found
 * in the logs. stageSummaryRows then combines a run, its seeds and an audit of its scores.
 */
#include "api/report_summary.hpp"

#include <memory>

#include "found/simplify.hpp"
#include "records/record_json.hpp"
#include "results/run_seeds.hpp"

namespace tolvane {

std::optional<Failure> forEachRunFor(const std::string& path,
                                     const std::function<void(const ReportRun&)>& use) {
    std::optional<Failure> error;
    // A failed open and a failed read share one error variable, so both leave the loop for the
    // message below.
    Result<std::unique_ptr<ReportReader>> reader = ReportReader::open(path);
    if (!reader) error = reader.failure();
    while (!error) {
        Result<std::optional<ReportRun>> run = (*reader)->next();
        if (!run) {
            error = run.failure();
        } else if (!*run) {
            // A successful result holding no run marks the end of the report.
            return std::nullopt;
        } else {
            use(**run);
        }
    }
    const std::string where = error->line > 0 ? path + ":" + std::to_string(error->line) : path;
    return Failure{where + ": " + error->message, error->status, error->line};
}

std::optional<Failure>
forEachSummarisedRun(const ReportSummaryRequest& request,
                     const std::function<void(const std::string& report, const ReportRun& run,
                                              const std::map<int, std::uint32_t>& seeds)>& use) {
    RunSeeds seeds;
    // Logs are read before the first report, so the seeds are complete when a run is handed on.
    for (const std::string& log : request.logs)
        if (auto problem = seeds.read(log))
            return Failure{"--log: " + log + ": " + problem->message, problem->status};
    for (const std::string& path : request.reports) {
        int runs = 0;
        auto failure = forEachRunFor(path, [&](const ReportRun& run) {
            ++runs;
            // Skipped runs are still counted and read, so a fault after the chosen run still fails
            // the report.
            if (request.run != 0 && run.number != request.run) return;
            use(path, run, seeds.seedsOf(path, run.number));
        });
        if (failure) return failure;
        // With 3 runs, asking for run 4 fails here; 0 never exceeds the count.
        if (request.run > runs)
            return Failure::usage("--run " + std::to_string(request.run) + ": " + path + " holds " +
                                  std::to_string(runs) + (runs == 1 ? " run" : " runs"));
    }
    return std::nullopt;
}

std::optional<int> effectiveCount(const ReportRun& run, const ReportEntry& entry) {
    if (entry.listingProblem) return std::nullopt;
    return effectiveSize(entry.instructions, run.settings.stepLimit, run.settings.inputSeries,
                         run.settings.outputSeries);
}

std::vector<StageSummaryRow> stageSummaryRows(const std::string& path, const ReportRun& run,
                                              const std::map<int, std::uint32_t>& seeds,
                                              RunAuditor& auditor) {
    // The run is audited once, and its exact scores are looked up by the entry's line.
    const AuditResult audit = auditor.audit(run);
    std::vector<StageSummaryRow> rows;
    for (const ReportStage& stage : run.stages) {
        StageSummaryRow row;
        row.report = path;
        row.run = run.number;
        if (const auto seed = seeds.find(stage.size); seed != seeds.end()) row.seed = seed->second;
        row.stage = stage.size;
        row.entries = stage.entries.size();
        // A stage without entries still gets a row, with found left false.
        if (!stage.entries.empty()) {
            const ReportEntry& best = stage.entries.back();
            const auto exact = audit.exactScores.find(best.line);
            row.found = true;
            // Only the number may be the exact score; scoreText stays as printed, so the two can
            // differ.
            row.score = exact != audit.exactScores.end() ? scoreJson(exact->second) : best.score;
            row.scoreText = best.scoreText;
            row.attempt = best.attempt;
            row.instructionCount = best.instructions.size();
            row.effective = effectiveCount(run, best);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace tolvane
