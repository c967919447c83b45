/*
 * Rebuilds the texts that logged runs wrote to their report and compares the report with them line
 * by line. The log's records are first gathered into one LoggedRun per run_start, and planOf turns
 * each of those into settings, seeds and a count of texts the report must hold. The comparison
 * then runs each plan entry again through RunTexts, which collects the texts in memory, and walks
 * the report beside them. Runs must come in the same order in plan and report, since a single read
 * position moves forward through the file and never goes back. It stops at the first difference.
 */
#include "results/replay.hpp"
#include "model/stage.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "experiment/report_text.hpp"
#include "experiment/run_experiment.hpp"
#include "experiment/version.hpp"
#include "io/file_system.hpp"
#include "io/line_source.hpp"
#include "io/stop_signals.hpp"
#include "records/record_json.hpp"
#include "results/report_reader.hpp"
#include "results/run_seeds.hpp"

namespace tolvane {

namespace {

using Json = nlohmann::ordered_json;

// A run of the log as its records tell it.
struct LoggedRun {
    std::string report;
    int line = 0;
    std::string version; // of the program that ran it
    ExperimentSettings settings;
    std::optional<std::uint32_t> seed;
    std::vector<std::uint32_t> stageSeeds; // per stage, for a per-stage run
    // Keyed by the stage's size, not its index, so planOf has to go through Stage::at to find an
    // entry.
    std::map<int, std::uint32_t> started;  // stage size: seed, from stage_start
    int improvements = 0;
    int stageEnds = 0;
    // True only while the latest record of the run is a stage_end, the one moment when the log can
    // be ahead of the report.
    bool lastWasStageEnd = false;
    bool ended = false;
    bool complete = false;
};

// Reads the run_start record at `line` into `run`; fails with what is wrong.
std::optional<Failure> readRunStart(const Json& record, LoggedRun& run) {
    const auto report = record.find("report");
    if (report == record.end() || !report->is_string()) return Failure::usage("no 'report' field");
    run.report = report->get<std::string>();
    const auto settings = record.find("settings");
    if (settings == record.end()) return Failure::usage("the field 'settings' is missing");
    // The settings must be read before the seeds: the per_stage branch checks the number of seeds
    // against the stages found here.
    Result<ExperimentSettings> read = settingsFromJson(*settings);
    if (!read) return read.failure();
    run.settings = *read;
    // A version that is no string is kept as its JSON text, so it still shows up in a note; a
    // missing one stays empty and gives no note.
    if (const auto version = record.find("version"); version != record.end())
        run.version = version->is_string() ? version->get<std::string>() : version->dump();
    const auto source = record.find("seed_source");
    if (source == record.end() || !source->is_string())
        return Failure::usage("no 'seed_source' field");
    const std::string kind = source->get<std::string>();
    if (kind == "seed") {
        const auto seed = record.find("seed");
        // The end() test has to come first, as the iterator may be dereferenced only when the
        // field exists. The assignment yields the optional itself, so a seed that logSeed rejects
        // fails here too.
        if (seed == record.end() || !(run.seed = logSeed(*seed)))
            return Failure::usage("the field 'seed' is missing or not a 32-bit seed");
    } else if (kind == "per_stage") {
        const auto seeds = record.find("seeds");
        if (seeds == record.end() || !seeds->is_array() ||
            seeds->size() != static_cast<std::size_t>(run.settings.stages))
            return Failure::usage("the field 'seeds' is not one seed per stage");
        for (const Json& seed : *seeds) {
            const auto value = logSeed(seed);
            if (!value)
                return Failure::usage("the field 'seeds' holds " + seed.dump() +
                                      ", not a 32-bit seed");
            run.stageSeeds.push_back(*value);
        }
    } else if (kind != "clock") {
        // A clock run passes with no seed stored; planOf takes its seeds from the stage_start
        // records instead.
        return Failure::usage("the field 'seed_source' is '" + kind +
                              "', not seed, per_stage or clock");
    }
    return std::nullopt;
}

// Turns a logged run into one that can be repeated. `number` is the run's place in the log from 1
// and serves only to name the run in findings.
ReplayRun planOf(const LoggedRun& logged, int number, const std::string& logPath) {
    ReplayRun run;
    run.settings = logged.settings;
    run.options.reportPath.clear();
    run.options.logPath.clear();
    if (logged.seed) {
        run.options.seed = logged.seed;
    } else if (!logged.stageSeeds.empty()) {
        run.options.stageSeeds = logged.stageSeeds;
    } else {
        // A clock-seeded run: the stages that started, in order, tell their
        // seeds; the replay ends before the first that did not.
        std::vector<std::uint32_t> seeds;
        for (int k = 1; k <= logged.settings.stages; ++k) {
            const auto it = logged.started.find(Stage::at(k - 1).size);
            if (it == logged.started.end()) break;
            seeds.push_back(it->second);
        }
        // The stage count shrinks to match the seeds: with 5 stages set and the first 3 started,
        // the replay has 3 stages and 3 seeds. With none started it is 0, which replayTexts
        // handles without running anything.
        run.settings.stages = static_cast<int>(seeds.size());
        run.options.stageSeeds = std::move(seeds);
    }
    run.complete = logged.complete;
    // The texts that reached the report: each event is logged once its text
    // is written, but a stage's end just before its separator is.
    run.writtenTexts = (logged.started.empty() ? 0 : 2) + logged.improvements + logged.stageEnds;
    // If the log breaks off right after a stage_end, that stage's separator may not have reached
    // the report, so the 7 above becomes 6. The count is the least the report must hold, not the
    // most.
    if (!logged.ended && logged.lastWasStageEnd) --run.writtenTexts;
    run.origin = "run " + std::to_string(number) + " of " + logPath + " (line " +
                 std::to_string(logged.line) + ")";
    return run;
}

// The texts of one run, in the order its report receives them.
class RunTexts final : public RunObserver {
  public:
    // Keeps a reference, so the vector must outlive the observer.
    explicit RunTexts(std::vector<std::string>& texts) : texts_(texts) {}

    void runStart(const RunStartEvent& event) override { header(event.settings); }
    void improvement(const ImprovementEvent& event) override {
        const auto text = std::make_unique<char[]>(ENTRY_TEXT_SIZE);
        // The formatter fills the buffer and returns the length. Both arguments are evaluated
        // before the string copies the characters, so their order does not matter.
        texts_.emplace_back(text.get(),
                            formatImprovementEntry(event.stageSize, event.attempt, event.score,
                                                   event.listing, text.get(), ENTRY_TEXT_SIZE));
    }
    void stageEnd(const StageOutcome& /*summary*/) override { separator(); }

    // Adds two texts, the header and the first separator. It is public so that these can be had
    // from the settings alone, without a run.
    void header(const ExperimentSettings& settings) {
        char text[HEADER_TEXT_SIZE];
        texts_.emplace_back(text, formatReportHeader(settings, text, sizeof text));
        separator();
    }

  private:
    void separator() {
        char text[128];
        texts_.emplace_back(text, formatStageSeparator(text, sizeof text));
    }

    std::vector<std::string>& texts_;
};

} // namespace

std::string versionNote(const std::string& source, const std::string& version) {
    return source + " was written by version " + version + " and is replayed by " +
           tolvane::version() + ": a difference may come from the versions";
}

Result<ReplayPlan> replayFromLog(const std::string& logPath, const std::string& reportPath) {
    const std::string folder = std::filesystem::path(logPath).parent_path().string();
    auto fail = [](int line, const std::string& what) {
        return Failure{"line " + std::to_string(line) + ": " + what, USAGE_FAILURE, line};
    };
    std::vector<LoggedRun> runs;
    const std::optional<Failure> unread = readLogRecords(
        logPath,
        [&](int number, const Json& record, const std::string& name) -> std::optional<Failure> {
            if (name == "run_start") {
                LoggedRun& run = runs.emplace_back();
                run.line = number;
                if (auto problem = readRunStart(record, run))
                    return fail(number, problem->message + "; the run cannot be made again");
                return std::nullopt;
            }
            // Records before the first run_start or after a run_end belong to no open run and are
            // passed over.
            if (runs.empty() || runs.back().ended) return std::nullopt;
            LoggedRun& run = runs.back();
            // Set for each record of an open run, so whatever follows a stage_end clears it again.
            run.lastWasStageEnd = name == "stage_end";
            if (name == "stage_start") {
                const auto stage = record.find("stage");
                const auto seed = record.find("seed");
                std::optional<std::uint32_t> value;
                if (stage == record.end() || !stage->is_number_integer() || seed == record.end() ||
                    !(value = logSeed(*seed)))
                    return fail(number, "a stage_start without its stage and seed");
                // If a stage size is logged twice within a run, the later seed replaces the
                // earlier one.
                run.started[stage->get<int>()] = *value;
            } else if (name == "improvement") {
                ++run.improvements;
            } else if (name == "stage_end") {
                ++run.stageEnds;
            } else if (name == "run_end") {
                const auto status = record.find("status");
                run.ended = true;
                // A run_end whose status is missing or no string counts as not complete, which
                // lets the report end early.
                run.complete = status != record.end() && status->is_string() &&
                               status->get<std::string>() == "complete";
            }
            return std::nullopt;
        });
    if (unread) return Failure{logPath + ": " + unread->message, unread->status, unread->line};
    ReplayPlan plan;
    plan.source = logPath;
    // The number passed on counts all runs of the log, including those that name another report,
    // so a finding points at the right run even when some are left out.
    for (std::size_t r = 0; r < runs.size(); ++r)
        if (logNamesFile(runs[r].report, folder, reportPath))
            plan.runs.push_back(planOf(runs[r], static_cast<int>(r) + 1, logPath));
    if (plan.runs.empty()) {
        if (runs.empty()) return Failure::usage(logPath + ": no run_start record; not a run log");
        for (std::size_t r = 0; r < runs.size(); ++r)
            plan.runs.push_back(planOf(runs[r], static_cast<int>(r) + 1, logPath));
        plan.notes.push_back("no run of " + logPath + " names this report (its first names '" +
                             runs.front().report + "'); compared with every run of the log");
    }
    // One note is enough: the loop stops at the first run whose version differs from this
    // program's.
    for (const LoggedRun& run : runs)
        if (!run.version.empty() && run.version != tolvane::version()) {
            plan.notes.push_back(versionNote(logPath, run.version));
            break;
        }
    return plan;
}

// Returns the texts in report order. The outcome of the run is dropped, so after a stop the list
// may be cut short; the caller must look at `stop` before it relies on the texts.
std::vector<std::string> replayTexts(const ReplayRun& run, int jobs, const std::atomic<int>* stop) {
    std::vector<std::string> texts;
    RunTexts observer(texts);
    if (run.settings.stages < 1) {
        // No stage started: the run wrote its header and first separator at most.
        observer.header(run.settings);
        return texts;
    }
    RunOptions options = run.options;
    options.jobs = jobs;
    (void)runExperiment(run.settings, options, nullptr, &observer, stop);
    return texts;
}

// Returns the first difference, an empty optional when there is none, or a failure when the
// comparison could not be carried through.
Result<std::optional<AuditFinding>> compareWithReplay(const std::string& reportPath,
                                                      const ReplayPlan& plan, int jobs,
                                                      const std::atomic<int>* stop) {
    const auto stopped = [stop]() -> std::optional<Failure> {
        const int signal = stop != nullptr ? stop->load() : 0;
        if (signal == 0) return std::nullopt;
        // The status follows the shell's convention for signals: SIGINT, number 2, gives 130.
        return Failure{"the replay was stopped by " + signalName(signal), 128 + signal};
    };
    if (auto failure = stopped()) return *failure;
    // The reader has read the report once: a pipe would give nothing more.
    const Result<FileStatus> status = fileStatus(reportPath);
    // When the status itself cannot be had, the code goes on and lets opening the file report the
    // failure.
    if (status && !status->regular())
        return Failure::usage("it is no regular file, which a replay reads again");
    Result<std::unique_ptr<LineSource>> opened = LineSource::open(reportPath);
    if (!opened) return opened.failure();
    LineSource& source = **opened;
    std::string line;
    bool whole = true;
    int lineNumber = 0;
    bool have = false;
    // At the end of the report lineNumber stays at the last line read, so lineNumber + 1 names the
    // place where a line is lacking.
    const auto advance = [&] {
        have = source.next(line, whole);
        if (have) ++lineNumber;
    };
    advance();
    const auto quoted = [](const std::string& text) {
        std::string quote(1, '\'');
        quote += quotedLine(text);
        quote += '\'';
        return quote;
    };
    for (const ReplayRun& run : plan.runs) {
        // The header first, from the settings alone: a report whose header
        // differs is named at once, without a run of the log's attempts.
        std::vector<std::string> texts;
        RunTexts(texts).header(run.settings);
        const std::size_t headerTexts = texts.size();
        // Goes one step past the last text, so that the early-end check below is also made after
        // it. The size is read anew on each pass because `texts` is replaced on the way.
        for (std::size_t t = 0; t <= texts.size(); ++t) {
            if (t == headerTexts) {
                // The full list starts with the same header and separator, so it replaces the
                // short one and the loop goes on at index 2 without comparing them twice.
                texts = replayTexts(run, jobs, stop);
                if (auto failure = stopped()) return *failure;
            }
            // A run that did not complete may end after any text it wrote:
            // where the report ends or the next run's header starts (one
            // stopped before its start wrote nothing at all).
            if (!run.complete && static_cast<int>(t) >= run.writtenTexts &&
                (!have || (t > 0 && whole && titleSearch(line))))
                break;
            if (t == texts.size()) break;
            const std::string& text = texts[t];
            // Splits the text into lines without their line feeds: "ab\n\n" gives "ab" and an
            // empty line, and nothing after the last line feed.
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = text.find('\n', start);
                const std::string expected = text.substr(start, end - start);
                start = end == std::string::npos ? text.size() : end + 1;
                if (!have) {
                    // No line can mean the end of the report or a failed read; the failure must be
                    // ruled out before the report is called too short.
                    if (source.failure()) return *source.failure();
                    return std::optional<AuditFinding>(AuditFinding{
                        lineNumber + 1, "the report ends here; the replay of " + run.origin +
                                            " writes " + quoted(expected) + " here"});
                }
                // A line without its line feed differs even when its characters match.
                if (!whole || line != expected)
                    return std::optional<AuditFinding>(AuditFinding{
                        lineNumber,
                        "the replay of " + run.origin + " writes " + quoted(expected) +
                            " here; the report has " +
                            (whole ? quoted(line) : quoted(line) + " with no line feed")});
                // Moves on only after a match, so the next text or run starts at the first line
                // not yet compared.
                advance();
            }
        }
    }
    if (source.failure()) return *source.failure();
    // Each run of the plan is used up, so a line still waiting belongs to none of them.
    if (have)
        return std::optional<AuditFinding>(AuditFinding{
            lineNumber, "the replay from " + plan.source +
                            " ends before this line; the report goes on with " + quoted(line)});
    return std::optional<AuditFinding>();
}

} // namespace tolvane
