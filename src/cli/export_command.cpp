// tolvane export REPORT --format csv|jsonl: one row per entry, as data.
#include <string>

#include "cli/commands.hpp"
#include "cli/program_verbs.hpp"
#include "experiment/program_json.hpp"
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

const char* const COLUMNS[] = {"run",          "stage", "attempt", "score",
                               "instructions", "line",  "listing"};

std::string csvText(const Report& report) {
    std::string text;
    for (const char* column : COLUMNS)
        text += std::string(text.empty() ? "" : ",") + column;
    text += "\r\n";
    for (const ReportRun& run : report.runs)
        for (const ReportStage& stage : run.stages)
            for (const ReportEntry& entry : stage.entries) {
                text += std::to_string(run.number) + ',' + std::to_string(entry.stageSize) + ',' +
                        std::to_string(entry.attempt) + ',' + entry.scoreText + ',' +
                        std::to_string(entry.instructions.size()) + ',' +
                        std::to_string(entry.line) + ',' + csvField(latin1ToUtf8(entry.listing)) +
                        "\r\n";
            }
    return text;
}

std::string jsonlText(const Report& report) {
    std::string text;
    for (const ReportRun& run : report.runs)
        for (const ReportStage& stage : run.stages)
            for (const ReportEntry& entry : stage.entries) {
                nlohmann::ordered_json json = {
                    {"run", run.number},
                    {"stage", entry.stageSize},
                    {"attempt", entry.attempt},
                    {"score", entry.score},
                    {"scoreText", entry.scoreText},
                    {"instructionCount", entry.instructions.size()},
                    {"line", entry.line},
                    {"instructions", programJson(entry.instructions)},
                    {"listing", latin1ToUtf8(entry.listing)},
                };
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
        const std::string text = format_ == "csv" ? csvText(*report) : jsonlText(*report);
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
