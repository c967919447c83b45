// tolvane audit REPORT...: re-scores and checks every entry of reports.
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "results/audit.hpp"

namespace tolvane {

namespace {

class AuditVerb final : public Verb {
  public:
    explicit AuditVerb(CLI::App& command) {
        command.add_option("REPORT", paths_, "Reports to check")->required();
    }

    int run(std::FILE* out, std::FILE* err) override {
        std::vector<Report> reports;
        for (const std::string& path : paths_) {
            std::optional<Report> report = readReportFor("audit", path, err);
            if (!report) return 2;
            reports.push_back(std::move(*report));
        }
        std::string text;
        int runs = 0, entries = 0, exact = 0, findings = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const AuditResult result = auditReport(reports[i]);
            for (const AuditFinding& finding : result.findings)
                text +=
                    paths_[i] + ":" + std::to_string(finding.line) + ": " + finding.message + "\n";
            for (const std::string& note : result.notes)
                text += paths_[i] + ": " + note + "\n";
            runs += result.runs;
            entries += result.entries;
            exact += result.exact;
            findings += static_cast<int>(result.findings.size());
        }
        if (paths_.size() > 1) text += std::to_string(paths_.size()) + " reports, ";
        text += std::to_string(runs) + (runs == 1 ? " run, " : " runs, ") +
                std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") +
                std::to_string(exact) + " re-scored exactly";
        if (findings > 0)
            text += ", " + std::to_string(findings) + (findings == 1 ? " mismatch" : " mismatches");
        text += "\n";
        if (!writeOutput(out, text))
            return verbFailure(err, "audit", "cannot write to standard output", 1);
        return findings > 0 ? 1 : 0;
    }

  private:
    std::vector<std::string> paths_;
};

} // namespace

std::unique_ptr<Verb> makeAuditVerb(CLI::App& command) {
    return std::make_unique<AuditVerb>(command);
}

} // namespace tolvane
