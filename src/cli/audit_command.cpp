// tolvane audit REPORT... [--format table|csv|jsonl] [-o FILE]: re-scores and
// checks every entry of reports.
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "experiment/program_json.hpp"
#include "results/audit.hpp"
#include "results/text_table.hpp"

namespace tolvane {

namespace {

class AuditVerb final : public Verb {
  public:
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
            "is 0), a header whose settings no run takes, and a mutation (an even attempt) that "
            "is not its stage's best with one instruction drawn anew. What it cannot see: an "
            "entry deleted or added whole, attempts renumbered within their order, a changed "
            "attempts count or generation shares in the header that the entries do not "
            "contradict, and edits of a program that keep its score and its form (dead "
            "instructions, another jump of the same effect): only running the experiment again "
            "from its seeds shows those.");
        addFormatOption(command, format_,
                        "table (the findings and a line of totals), or csv or jsonl (one row per "
                        "finding: report, line, message)");
        addOutputOption(command, output_, "Write to FILE instead of standard output");
    }

    int run(std::FILE* out, std::FILE* err) override {
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "audit", *problem);
        std::vector<Report> reports;
        for (const std::string& path : paths_) {
            std::optional<Report> report = readReportFor("audit", path, err);
            if (!report) return 2;
            reports.push_back(std::move(*report));
        }
        const DataFormat format = chosenFormat(format_, true, DataFormat::Table);
        std::string text = format == DataFormat::Csv ? "report,line,message\r\n" : "";
        int runs = 0, entries = 0, exact = 0, findings = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const AuditResult result = auditReport(reports[i]);
            for (const AuditFinding& finding : result.findings) {
                if (format == DataFormat::Csv) {
                    text += csvField(paths_[i]) + ',' + std::to_string(finding.line) + ',' +
                            csvField(finding.message) + "\r\n";
                } else if (format == DataFormat::Jsonl) {
                    nlohmann::ordered_json json = recordJson("finding");
                    json["report"] = paths_[i];
                    json["line"] = finding.line;
                    json["message"] = finding.message;
                    text += jsonLine(json) + '\n';
                } else {
                    text += paths_[i] + ":" + std::to_string(finding.line) + ": " +
                            finding.message + "\n";
                }
            }
            if (format == DataFormat::Table)
                for (const std::string& note : result.notes)
                    text += paths_[i] + ": " + note + "\n";
            runs += result.runs;
            entries += result.entries;
            exact += result.exact;
            findings += static_cast<int>(result.findings.size());
        }
        if (format == DataFormat::Table) {
            if (paths_.size() > 1) text += std::to_string(paths_.size()) + " reports, ";
            text += std::to_string(runs) + (runs == 1 ? " run, " : " runs, ") +
                    std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") +
                    std::to_string(exact) + " re-scored exactly";
            if (findings > 0)
                text +=
                    ", " + std::to_string(findings) + (findings == 1 ? " mismatch" : " mismatches");
            text += "\n";
        }
        const int written = writeResultFor("audit", output_, text, paths_, out, err);
        if (written != 0) return written;
        return findings > 0 ? 1 : 0;
    }

  private:
    CLI::App& command_;
    std::vector<std::string> paths_;
    std::string format_;
    std::string output_;
};

} // namespace

std::unique_ptr<Verb> makeAuditVerb(CLI::App& command) {
    return std::make_unique<AuditVerb>(command);
}

} // namespace tolvane
