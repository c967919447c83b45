// tolvane audit REPORT... [--log FILE | --sweep FILE [--seed S]]
// [--format table|csv|jsonl] [-o FILE]: re-scores and checks every entry of
// reports; with a run log or a sweep's results, also makes their runs again
// and compares every byte.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "io/printable.hpp"
#include "records/record_json.hpp"
#include "render/text_table.hpp"
#include "results/audit.hpp"
#include "results/replay.hpp"
#include "sweep/sweep_replay.hpp"

namespace tolvane {

namespace {

// Adds `finding` to `findings` in line order, after those of its line.
void insertFinding(std::vector<AuditFinding>& findings, const AuditFinding& finding) {
    findings.insert(
        std::upper_bound(findings.begin(), findings.end(), finding.line,
                         [](int line, const AuditFinding& other) { return line < other.line; }),
        finding);
}

class AuditVerb final : public Verb {
  public:
    // CLI11 keeps references to the members given here and fills them during the parse, so the
    // object must stay at its address until the parse is over, and `run` must come after it.
    explicit AuditVerb(CLI::App& command) : command_(command) {
        command.add_option("REPORT", paths_, "Reports to check")->required();
        command.footer(
            "What the audit can see: a listing that does not read back or list back as "
            "printed, a score that does not re-score from its listing, an entry of the wrong "
            "stage, attempts out of order or range, scores that do not fall, more instructions "
            "than the stage allows, a jump to a target no run draws (outside 0 to the count less "
            "one), an instruction or expression that the header's generation settings do not "
            "let the generator write (a digit 0, more than 20 groups open, unbalanced "
            "parentheses, more operators than the length bound, a kind or variable whose share "
            "is 0), a header whose settings no run takes or that no run writes as it reads (a "
            "number with a leading zero), and a mutation (an even attempt) that "
            "is not its stage's best with one instruction drawn anew. What it cannot see: an "
            "entry deleted or added whole, attempts renumbered within their order, a changed "
            "attempts count or generation shares in the header that the entries do not "
            "contradict, and edits of a program that keep its score and its form (dead "
            "instructions, another jump of the same effect): only running the experiment again "
            "from its seeds shows those. --log FILE (the run log the run wrote with --log) or "
            "--sweep FILE (the results of the sweep whose --reports kept the report) does that: "
            "it makes the report's runs again, in memory, from the seeds and settings recorded "
            "there, and names the first line where the report differs from them, with what the "
            "run writes there; a run the record says was stopped may end after any whole text "
            "it wrote. The replay takes as long as the run did.");
        // The option is kept in a variable because --sweep excludes it below. CLI11 applies an
        // exclusion in both directions, so the order in which the two are given does not matter.
        auto* log = command
                        .add_option("--log", logPath_,
                                    "Replay the reports' runs from the run log FILE and compare "
                                    "every byte")
                        ->type_name("FILE");
        auto* sweep = command
                          .add_option("--sweep", sweepPath_,
                                      "Replay a seed's report (of sweep --reports) from the "
                                      "sweep's results FILE and compare every byte")
                          ->type_name("FILE")
                          ->excludes(log);
        // The range check here is what lets `replay` convert the text to 32 bits without looking
        // for an error. `needs` makes CLI11 refuse --seed when --sweep is absent.
        command
            .add_option("--seed", seedText_,
                        "With --sweep: the report's seed (default: from its name, seed-S.txt)")
            ->type_name("S")
            ->check(wholeNumberIn(0, std::numeric_limits<std::uint32_t>::max()))
            ->needs(sweep);
        // default_str sets what the help shows and not the value: without --jobs the text stays
        // empty, and `replay` takes that as 1.
        command
            .add_option("--jobs", jobsText_,
                        "With --log or --sweep: replay up to N stages of a run at once (the "
                        "replay is the same)")
            ->type_name("N")
            ->check(wholeNumberIn(1, 256))
            ->default_str("1");
        addFormatOption(command, format_,
                        "table (the findings and a line of totals), or csv or jsonl (one row per "
                        "finding: report, line, message)");
        addOutputOption(command, output_, "Write to FILE instead of standard output");
    }

    int run(std::FILE* out, std::FILE* err) override {
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "audit", *problem);
        const bool replaying = !logPath_.empty() || !sweepPath_.empty();
        if (!jobsText_.empty() && !replaying)
            return verbFailure(
                err, "audit", "--jobs: the threads are the replay's; it needs --log or --sweep", 2);
        int same = 0;
        // The findings and their verdict line, wherever they go: a check
        // that scripts read as text (csv and jsonl when asked).
        const DataFormat format =
            format_.empty() ? DataFormat::Table : chosenFormat(format_, output_, out);
        // Each report is read and audited one run at a time; the text waits
        // in a spool until every report has been read.
        Spool text;
        if (format == DataFormat::Csv) text += "report,line,message\r\n";
        const auto writeFindings = [&](const std::string& path,
                                       const std::vector<AuditFinding>& found) {
            for (const AuditFinding& finding : found) {
                // A finding may quote the report's own bytes (Latin-1, or
                // anything an edit put there): escaped, as every message is,
                // so that each format holds valid text.
                const std::string message = printableText(finding.message);
                if (format == DataFormat::Csv) {
                    text += csvField(path) + ',' + std::to_string(finding.line) + ',' +
                            csvField(message) + "\r\n";
                } else if (format == DataFormat::Jsonl) {
                    nlohmann::ordered_json json = recordJson("finding");
                    json["report"] = path;
                    json["line"] = finding.line;
                    json["message"] = message;
                    text += jsonLine(json) + '\n';
                } else {
                    // A table is for a terminal: the path escaped too.
                    text += printableText(path) + ":" + std::to_string(finding.line) + ": " +
                            message + "\n";
                }
            }
        };
        const auto writeNotes = [&](const std::string& path, const std::vector<std::string>& notes,
                                    Spool& to) {
            if (format != DataFormat::Table) return;
            for (const std::string& note : notes) {
                to += printableText(path);
                to += ": ";
                to += printableText(note);
                to += '\n';
            }
        };
        int runs = 0, entries = 0, exact = 0, findings = 0;
        RunAuditor auditor;
        // A replay's finding goes among the report's own in line order: with
        // one, each report's findings and notes wait until every report has
        // been read; without, they go to the text run by run.
        std::vector<AuditResult> kept;
        for (const std::string& path : paths_) {
            AuditResult report;
            Spool notes; // of the report's incomplete runs, after its findings
            Result<HeaderTextAudit> headers = HeaderTextAudit::open(path);
            std::optional<Failure> unreadable;
            const auto failure = forEachRunFor(path, [&](const ReportRun& run) {
                AuditResult result = auditor.audit(run);
                if (headers && !unreadable) {
                    Result<std::optional<AuditFinding>> header = headers->check(run);
                    if (!header)
                        unreadable = header.failure();
                    else if (*header)
                        insertFinding(result.findings, **header);
                }
                runs += result.runs;
                entries += result.entries;
                exact += result.exact;
                if (replaying) {
                    std::move(result.findings.begin(), result.findings.end(),
                              std::back_inserter(report.findings));
                    std::move(result.notes.begin(), result.notes.end(),
                              std::back_inserter(report.notes));
                    return;
                }
                findings += static_cast<int>(result.findings.size());
                writeFindings(path, result.findings);
                writeNotes(path, result.notes, notes);
            });
            if (failure) return verbFailure(err, "audit", *failure);
            if (!headers) unreadable = headers.failure();
            if (unreadable)
                return verbFailure(err, "audit", path + ": " + unreadable->message,
                                   unreadable->status);
            if (replaying)
                kept.push_back(std::move(report));
            else
                text.append(notes);
        }
        if (!seedText_.empty() && paths_.size() > 1)
            return verbFailure(err, "audit", "--seed: names the seed of one report; give one", 2);
        const std::vector<Result<std::optional<AuditFinding>>> replayed = replayAll(kept);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            AuditResult& result = kept[i];
            const Result<std::optional<AuditFinding>>& compared = replayed[i];
            if (!compared) return verbFailure(err, "audit", compared.failure());
            if (*compared) {
                insertFinding(result.findings, **compared);
            } else {
                ++same;
            }
            findings += static_cast<int>(result.findings.size());
            writeFindings(paths_[i], result.findings);
            writeNotes(paths_[i], result.notes, text);
        }
        if (format == DataFormat::Table) {
            if (paths_.size() > 1) text += std::to_string(paths_.size()) + " reports, ";
            text += std::to_string(runs) + (runs == 1 ? " run, " : " runs, ") +
                    std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") +
                    std::to_string(exact) + " re-scored exactly";
            if (replaying)
                text += ", " + std::to_string(same) + " of " + std::to_string(paths_.size()) +
                        (paths_.size() == 1 ? " report" : " reports") + " as replayed";
            if (findings > 0)
                text +=
                    ", " + std::to_string(findings) + (findings == 1 ? " mismatch" : " mismatches");
            text += "\n";
        }
        const int written = writeResultFor("audit", output_, text, inputs(), out, err);
        if (written != 0) return written;
        return findings > 0 ? 1 : 0;
    }

  private:
    // Every report of `kept` (those of paths_, in order) compared with its
    // runs made again from --log or --sweep: the first line that differs, or
    // nothing, or what kept it from being compared; notes of how the runs were
    // found go to the report's notes. Results are those of comparing the
    // reports one by one, up to the first that fails (the rest are not made).
    // The replays run on --jobs threads, a report each (one report has them
    // all for its stages). A sweep's results are read once, while the replays
    // run on the plans its settings record gives; a replay whose plan the
    // results do not confirm is made again on theirs.
    std::vector<Result<std::optional<AuditFinding>>>
    replayAll(std::vector<AuditResult>& kept) const {
        std::optional<std::uint32_t> seed;
        if (!seedText_.empty()) {
            std::uint32_t value = 0;
            (void)std::from_chars(seedText_.data(), seedText_.data() + seedText_.size(), value);
            seed = value;
        }
        using Compared = Result<std::optional<AuditFinding>>;
        const std::size_t count = kept.size();
        const int jobs = jobsText_.empty() ? 1 : static_cast<int>(wholeNumber(jobsText_));
        std::optional<SweepReplays> sweep;
        if (logPath_.empty()) sweep.emplace(sweepPath_);
        // The plans the replays start on: with a sweep, its settings record's.
        std::vector<std::optional<ReplayPlan>> started(count);
        if (sweep)
            for (std::size_t i = 0; i < count; ++i)
                started[i] = sweep->likelyPlan(paths_[i], seed);
        std::vector<std::size_t> queue;
        for (std::size_t i = 0; i < count; ++i)
            if (started[i]) queue.push_back(i);
        std::vector<Compared> startedResults(count, Compared(std::optional<AuditFinding>()));
        const auto compare = [&](std::size_t i, const ReplayPlan& plan, int stageJobs) -> Compared {
            Compared compared = compareWithReplay(paths_[i], plan, stageJobs, stop_);
            if (!compared)
                return Failure{paths_[i] + ": " + compared.failure().message,
                               compared.failure().status};
            return compared;
        };
        std::atomic<std::size_t> next{0};
        int threads = 1;
        int stageJobs = jobs;
        const auto work = [&] {
            for (std::size_t q = next++; q < queue.size(); q = next++)
                startedResults[queue[q]] = compare(queue[q], *started[queue[q]], stageJobs);
        };
        std::vector<std::thread> workers;
        const auto startWork = [&] {
            threads = static_cast<int>(std::min<std::size_t>(
                static_cast<std::size_t>(jobs), std::max<std::size_t>(queue.size(), 1)));
            stageJobs = std::max(1, jobs / threads);
            for (int t = 0; t < threads; ++t)
                workers.emplace_back(work);
        };
        if (!queue.empty()) startWork();
        // The plans, in order, up to the first that cannot be made.
        std::vector<Compared> results(count, Compared(std::optional<AuditFinding>()));
        std::vector<ReplayPlan> plans;
        std::size_t planned = 0;
        for (; planned < count; ++planned) {
            Result<ReplayPlan> plan = sweep ? sweep->plan(paths_[planned], seed)
                                            : replayFromLog(logPath_, paths_[planned]);
            if (!plan) {
                results[planned] = plan.failure();
                break;
            }
            std::vector<std::string>& notes = kept[planned].notes;
            notes.insert(notes.end(), plan->notes.begin(), plan->notes.end());
            plans.push_back(std::move(*plan));
        }
        for (std::thread& worker : workers)
            worker.join();
        workers.clear();
        // The replays no started plan stood for.
        queue.clear();
        for (std::size_t i = 0; i < planned; ++i) {
            if (started[i] && sweep->stands(*started[i], plans[i]))
                results[i] = std::move(startedResults[i]);
            else
                queue.push_back(i);
        }
        for (std::size_t i : queue)
            started[i] = std::move(plans[i]);
        next = 0;
        if (!queue.empty()) startWork();
        for (std::thread& worker : workers)
            worker.join();
        for (std::size_t i : queue)
            results[i] = std::move(startedResults[i]);
        return results;
    }

    // The files the audit reads: its reports, the log or the sweep's files.
    std::vector<std::string> inputs() const {
        std::vector<std::string> files = paths_;
        if (!logPath_.empty()) files.push_back(logPath_);
        if (!sweepPath_.empty())
            for (const std::string& file : withSettingsRecords({sweepPath_}))
                files.push_back(file);
        return files;
    }

    CLI::App& command_;
    // The order given is the order of the output, and the index ties a path to its kept result.
    std::vector<std::string> paths_;
    std::string logPath_;
    std::string sweepPath_;
    std::string seedText_;
    std::string jobsText_;
    std::string format_;
    std::string output_;
};

} // namespace

// Must be called before the command is parsed, as the constructor adds the options. The verb keeps
// a reference to `command`, which has to outlive it.
std::unique_ptr<Verb> makeAuditVerb(CLI::App& command) {
    return std::make_unique<AuditVerb>(command);
}

} // namespace tolvane
