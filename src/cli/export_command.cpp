// tolvane export REPORT --format csv|jsonl: one row per entry, as data.
#include <charconv>
#include <string>

#include "cli/commands.hpp"
#include "cli/program_verbs.hpp"
#include "experiment/program_json.hpp"
#include "results/audit.hpp"
#include "results/text_table.hpp"

namespace tolvane {

namespace {

// One CSV field, quoted when it holds a comma, a quote or a line break (RFC 4180).
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

const char* const COLUMNS[] = {
    "report", "run",    "stage", "attempt", "score", "score_text", "instruction_count",
    "line",   "listing"};

// The entry's float: re-scored from its listing when that gives the printed
// text (six decimals do not tell every float apart), else the printed value.
double exactScore(const AuditResult& audit, const ReportEntry& entry) {
    const auto found = audit.exactScores.find(entry.line);
    return found != audit.exactScores.end() ? scoreJson(found->second) : entry.score;
}

// The shortest decimal that reads back as `value`.
std::string shortest(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string csvText(const std::string& path, const Report& report) {
    const AuditResult audit = auditReport(report);
    std::string text;
    for (const char* column : COLUMNS)
        text += std::string(text.empty() ? "" : ",") + column;
    text += "\r\n";
    for (const ReportRun& run : report.runs)
        for (const ReportStage& stage : run.stages)
            for (const ReportEntry& entry : stage.entries) {
                text += csvField(path) + ',' + std::to_string(run.number) + ',' +
                        std::to_string(entry.stageSize) + ',' + std::to_string(entry.attempt) +
                        ',' + shortest(exactScore(audit, entry)) + ',' + entry.scoreText + ',' +
                        std::to_string(entry.instructions.size()) + ',' +
                        std::to_string(entry.line) + ',' + csvField(latin1ToUtf8(entry.listing)) +
                        "\r\n";
            }
    return text;
}

std::string jsonlText(const std::string& path, const Report& report) {
    const AuditResult audit = auditReport(report);
    std::string text;
    for (const ReportRun& run : report.runs)
        for (const ReportStage& stage : run.stages)
            for (const ReportEntry& entry : stage.entries) {
                nlohmann::ordered_json json = recordJson("entry");
                json["report"] = path;
                json["run"] = run.number;
                json["stage"] = entry.stageSize;
                json["attempt"] = entry.attempt;
                json["score"] = exactScore(audit, entry);
                json["score_text"] = entry.scoreText;
                json["instruction_count"] = entry.instructions.size();
                json["line"] = entry.line;
                json["instructions"] = programJson(entry.instructions);
                json["listing"] = latin1ToUtf8(entry.listing);
                text += jsonLine(json) + '\n';
            }
    return text;
}

class ExportVerb final : public Verb {
  public:
    explicit ExportVerb(CLI::App& command) {
        command
            .add_option("REPORT", path_,
                        "Report to export (for c and python: a report, sweep results or listing)")
            ->required();
        command
            .add_option("--format", format_,
                        "csv (RFC 4180) or jsonl (JSON Lines): every entry; c or python: one "
                        "program as source code")
            ->check(CLI::IsMember({"csv", "jsonl", "c", "python"}))
            ->capture_default_str();
        command.add_option("-o,--output", output_, "Write to FILE instead of standard output")
            ->type_name("FILE");
        addProgramPickOptions(command, pick_);
        command.add_flag("--main", main_,
                         "For c and python: a whole program, taking inputs as arguments");
    }

    int run(std::FILE* out, std::FILE* err) override {
        if (format_ == "c" || format_ == "python")
            return exportProgramSource(path_, pick_, format_, main_, output_, out, err);
        if (pick_.any() || !pick_.stepLimit.empty() || main_)
            return verbFailure(err, "export",
                               "--line, --run, --stage, --seed, --step-limit and --main pick one "
                               "program for --format c or python",
                               2);
        const std::optional<Report> report = readReportFor("export", path_, err);
        if (!report) return 2;
        const std::string text =
            format_ == "csv" ? csvText(path_, *report) : jsonlText(path_, *report);
        if (!output_.empty()) return writeFileFor("export", output_, text, {path_}, err);
        if (!writeOutput(out, text))
            return verbFailure(err, "export", "cannot write to standard output", 1);
        return 0;
    }

  private:
    std::string path_;
    std::string format_ = "csv";
    std::string output_;
    ProgramPickOptions pick_;
    bool main_ = false;
};

} // namespace

std::unique_ptr<Verb> makeExportVerb(CLI::App& command) {
    return std::make_unique<ExportVerb>(command);
}

} // namespace tolvane
