// tolvane export REPORT... [--log FILE]... [--format csv|jsonl|table] [-o FILE]:
// one row per entry, as data.
#include <charconv>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/program_verbs.hpp"
#include "experiment/program_json.hpp"
#include "programs/program_export.hpp"
#include "results/audit.hpp"
#include "results/run_seeds.hpp"
#include "results/text_table.hpp"

namespace tolvane {

namespace {

// One entry with what it is read with.
struct Row {
    const std::string& report;
    const ReportRun& run;
    const ReportEntry& entry;
    std::optional<std::uint32_t> seed;
    double score; // exact
};

// Every entry of every report, in file order.
std::vector<Row> rowsOf(const std::vector<std::string>& paths, const std::vector<Report>& reports,
                        const std::vector<AuditResult>& audits, const RunSeeds& seeds) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < reports.size(); ++i)
        for (const ReportRun& run : reports[i].runs) {
            const std::map<int, std::uint32_t> stageSeeds = seeds.seedsOf(paths[i], run.number);
            for (const ReportStage& stage : run.stages)
                for (const ReportEntry& entry : stage.entries) {
                    // Re-scored from the listing when that gives the printed
                    // text (six decimals do not tell every float apart).
                    const auto exact = audits[i].exactScores.find(entry.line);
                    const auto seed = stageSeeds.find(entry.stageSize);
                    rows.push_back(
                        {paths[i], run, entry,
                         seed != stageSeeds.end() ? std::optional(seed->second) : std::nullopt,
                         exact != audits[i].exactScores.end() ? scoreJson(exact->second)
                                                              : entry.score});
                }
        }
    return rows;
}

const char* const COLUMNS[] = {"report",  "run",    "seed",       "stage",
                               "attempt", "score",  "score_text", "instruction_count",
                               "line",    "listing"};

std::string csvText(const std::vector<Row>& rows) {
    std::string text;
    for (const char* column : COLUMNS)
        text += std::string(text.empty() ? "" : ",") + column;
    text += "\r\n";
    for (const Row& row : rows)
        text += csvField(row.report) + ',' + std::to_string(row.run.number) + ',' +
                (row.seed ? std::to_string(*row.seed) : std::string()) + ',' +
                std::to_string(row.entry.stageSize) + ',' + std::to_string(row.entry.attempt) +
                ',' + csvNumber(row.score) + ',' + row.entry.scoreText + ',' +
                std::to_string(row.entry.instructions.size()) + ',' +
                std::to_string(row.entry.line) + ',' + csvField(latin1ToUtf8(row.entry.listing)) +
                "\r\n";
    return text;
}

std::string jsonlText(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& row : rows) {
        nlohmann::ordered_json json = recordJson("entry");
        json["report"] = row.report;
        json["run"] = row.run.number;
        if (row.seed) json["seed"] = *row.seed;
        json["stage"] = row.entry.stageSize;
        json["attempt"] = row.entry.attempt;
        json["score"] = row.score;
        json["score_text"] = row.entry.scoreText;
        json["instruction_count"] = row.entry.instructions.size();
        json["line"] = row.entry.line;
        json["instructions"] = programJson(row.entry.instructions);
        json["listing"] = latin1ToUtf8(row.entry.listing);
        text += jsonLine(json) + '\n';
    }
    return text;
}

// The rows without their listings, aligned for a terminal.
std::string tableText(const std::vector<Row>& rows) {
    std::vector<std::vector<std::string>> table = {
        {"report", "run", "seed", "stage", "attempt", "score", "instructions", "line"}};
    for (const Row& row : rows)
        table.push_back({row.report, std::to_string(row.run.number),
                         row.seed ? std::to_string(*row.seed) : "-",
                         std::to_string(row.entry.stageSize), std::to_string(row.entry.attempt),
                         row.entry.scoreText, std::to_string(row.entry.instructions.size()),
                         std::to_string(row.entry.line)});
    return latin1ToUtf8(alignedTable(table));
}

class ExportVerb final : public Verb {
  public:
    explicit ExportVerb(CLI::App& command) : command_(command) {
        command.add_option("REPORT", paths_, "Reports to export, rows in the order given")
            ->required();
        command
            .add_option("--log", logs_,
                        "A run log (or a sweep's log) naming the reports' seeds; may be repeated")
            ->type_name("FILE");
        command
            .add_option("--format", format_,
                        "csv (RFC 4180), jsonl (JSON Lines) or table: every entry (csv unless on "
                        "a terminal); c or python: one program as source code")
            ->type_name("table|csv|jsonl|c|python")
            ->check(CLI::IsMember({"table", "csv", "jsonl", "c", "python"}));
        addOutputOption(command, output_, "Write to FILE instead of standard output");
        addProgramPickOptions(command, pick_);
        command
            .add_option("--name", name_, "For c and python: the function's name (default fSerVivo)")
            ->type_name("NAME");
        command.add_flag("--main", main_,
                         "For c and python: a whole program, taking inputs as arguments");
    }

    int run(std::FILE* out, std::FILE* err) override {
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "export", *problem);
        if (format_ == "c" || format_ == "python") {
            if (paths_.size() != 1 || !logs_.empty())
                return verbFailure(err, "export",
                                   "--format " + format_ + " exports one program of one file", 2);
            return exportProgramSource(
                paths_.front(), pick_, format_, main_,
                command_.count("--name") > 0 ? name_ : std::string(DEFAULT_FUNCTION_NAME), output_,
                out, err);
        }
        if (pick_.any() || !pick_.stepLimit.empty() || main_ || command_.count("--name") > 0)
            return verbFailure(
                err, "export",
                "--line, --run, --stage, --seed, --step-limit, --main and --name pick one "
                "program for --format c or python",
                2);
        RunSeeds seeds;
        for (const std::string& log : logs_)
            if (auto problem = seeds.read(log))
                return verbFailure(err, "export", "--log: " + log + ": " + problem->message,
                                   problem->status);
        std::vector<Report> reports;
        std::vector<AuditResult> audits;
        for (const std::string& path : paths_) {
            std::optional<Report> report = readReportFor("export", path, err);
            if (!report) return 2;
            audits.push_back(auditReport(*report));
            reports.push_back(std::move(*report));
        }
        const std::vector<Row> rows = rowsOf(paths_, reports, audits, seeds);
        const bool terminal =
            output_.empty() || output_ == STANDARD_STREAM ? isTerminal(out) : false;
        const DataFormat format = chosenFormat(format_, terminal, DataFormat::Csv);
        const std::string text = format == DataFormat::Csv     ? csvText(rows)
                                 : format == DataFormat::Jsonl ? jsonlText(rows)
                                                               : tableText(rows);
        return writeResultFor("export", output_, text, paths_, out, err);
    }

  private:
    CLI::App& command_;
    std::vector<std::string> paths_;
    std::vector<std::string> logs_;
    std::string format_;
    std::string output_;
    ProgramPickOptions pick_;
    bool main_ = false;
    std::string name_;
};

} // namespace

std::unique_ptr<Verb> makeExportVerb(CLI::App& command) {
    return std::make_unique<ExportVerb>(command);
}

} // namespace tolvane
