// tolvane export REPORT... [--log FILE]... [--format csv|jsonl|table] [-o FILE]:
// one row per entry, as data.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/program_verbs.hpp"
#include "found/program_export.hpp"
#include "io/printable.hpp"
#include "records/record_json.hpp"
#include "render/text_table.hpp"
#include "results/audit.hpp"
#include "results/run_seeds.hpp"

namespace tolvane {

namespace {

// One entry with what it is read with.
struct Row {
    // The references point at the caller's path and at the run being read, so a Row is good only
    // while the callback it is handed to runs; whoever needs its data later copies it out as text,
    // as the CSV, JSON Lines and table writers do.
    const std::string& report;
    std::size_t reportIndex; // in the command line's order
    const ReportRun& run;
    const ReportEntry& entry;
    // Empty when no seed is known for this run and stage: CSV then leaves the field empty, JSON
    // Lines leaves the key out and the table shows "-".
    std::optional<std::uint32_t> seed;
    double score; // exact
};

// Hands every entry of `run` to `use`, in file order.
void forEachRow(const std::string& path, std::size_t reportIndex, const ReportRun& run,
                const AuditResult& audit, const RunSeeds& seeds,
                const std::function<void(const Row&)>& use) {
    // Looked up once per run; the map is keyed by stage size, so all entries of one stage get the
    // same seed.
    const std::map<int, std::uint32_t> stageSeeds = seeds.seedsOf(path, run.number);
    for (const ReportStage& stage : run.stages)
        for (const ReportEntry& entry : stage.entries) {
            // Re-scored from the listing when that gives the printed
            // text (six decimals do not tell every float apart).
            const auto exact = audit.exactScores.find(entry.line);
            const auto seed = stageSeeds.find(entry.stageSize);
            use({path, reportIndex, run, entry,
                 seed != stageSeeds.end() ? std::optional(seed->second) : std::nullopt,
                 exact != audit.exactScores.end() ? scoreJson(exact->second) : entry.score});
        }
}

// csvRow writes its fields in exactly this order, so a column added or moved here has to change
// there too. The JSON Lines keys use the same names.
const char* const COLUMNS[] = {"report",  "run",    "seed",       "stage",
                               "attempt", "score",  "score_text", "instruction_count",
                               "line",    "listing"};

std::string csvHeader() {
    std::string text;
    for (const char* column : COLUMNS)
        text += std::string(text.empty() ? "" : ",") + column;
    return text + "\r\n";
}

// Only the report path and the listing are free text, so these two go through csvField; the other
// fields are numbers or the printed score and are joined as they are. The row ends in CRLF, like
// the header.
std::string csvRow(const Row& row) {
    return csvField(row.report) + ',' + std::to_string(row.run.number) + ',' +
           (row.seed ? std::to_string(*row.seed) : std::string()) + ',' +
           std::to_string(row.entry.stageSize) + ',' + std::to_string(row.entry.attempt) + ',' +
           csvNumber(row.score) + ',' + row.entry.scoreText + ',' +
           std::to_string(row.entry.instructions.size()) + ',' + std::to_string(row.entry.line) +
           ',' + csvField(latin1ToUtf8(row.entry.listing)) + "\r\n";
}

// An ordered_json keeps its keys in the order they are assigned, so the order of these statements
// is the order in the output. Besides the CSV columns it carries the instructions as structured
// data.
std::string jsonlRow(const Row& row) {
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
    // JSON text is UTF-8, which is why the listing below is converted from Latin-1 first.
    json["instructions"] = programJson(row.entry.instructions);
    json["listing"] = latin1ToUtf8(row.entry.listing);
    return jsonLine(json) + '\n';
}

// The rows without their listings, right-aligned for a terminal. A column's
// width is known only after its last row: the rows wait in a spool, one line
// of tab-separated cells each (the report by its index: the other cells are
// numbers), and are aligned once every row is in.
class EntryTable {
  public:
    // The reports' paths are shown escaped, as messages show them: nothing in
    // a file name can steer the terminal.
    explicit EntryTable(const std::vector<std::string>& paths) {
        for (const std::string& path : paths)
            paths_.push_back(printableText(path));
        // Starting from the header's widths keeps a column of short cells as wide as its title:
        // "instructions" takes 12 characters even when every count has two digits.
        for (std::size_t c = 0; c < COUNT; ++c)
            widths_[c] = HEADER[c].size();
    }

    // Stores the row's cells in the spool and widens the columns to fit them. A path may itself
    // hold a tab or a line break, but only its index is stored, so the separators stay
    // unambiguous.
    void add(const Row& row) {
        const std::string cells[COUNT] = {std::to_string(row.reportIndex),
                                          std::to_string(row.run.number),
                                          row.seed ? std::to_string(*row.seed) : "-",
                                          std::to_string(row.entry.stageSize),
                                          std::to_string(row.entry.attempt),
                                          row.entry.scoreText,
                                          std::to_string(row.entry.instructions.size()),
                                          std::to_string(row.entry.line)};
        // Column 0 is stored as an index but printed as a path, so its width comes from the
        // escaped path; the loop below skips it for the same reason.
        widths_[0] = std::max(widths_[0], paths_[row.reportIndex].size());
        for (std::size_t c = 0; c < COUNT; ++c) {
            if (c > 0) widths_[c] = std::max(widths_[c], cells[c].size());
            rows_ += cells[c];
            rows_ += c + 1 < COUNT ? '\t' : '\n';
        }
    }

    // The aligned table, header first; false when the rows cannot
    // be read back (errno says why).
    bool writeTo(Spool& text) const {
        std::vector<std::string_view> cells(std::begin(HEADER), std::end(HEADER));
        text += alignedLine(cells);
        std::string pending; // a row's line, as far as the spool's pieces have given it
        // A piece may end anywhere, also inside a cell. With the pieces "0\t1" and "2\t-\n", the
        // first has no line end and waits whole in `pending`; the second completes the line to
        // "0\t12\t-".
        return rows_.forEachPiece([&](std::string_view piece) {
            for (std::size_t end = piece.find('\n'); end != std::string_view::npos;
                 end = piece.find('\n')) {
                pending.append(piece.substr(0, end));
                // Drops the line end too, so that the next search starts at the following row.
                piece.remove_prefix(end + 1);
                cells.clear();
                for (std::size_t start = 0;;) {
                    const std::size_t tab = pending.find('\t', start);
                    // For the last cell `tab` is npos; the count is then larger than what remains,
                    // and substr cuts it to the end of the line.
                    cells.push_back(std::string_view(pending).substr(start, tab - start));
                    if (tab == std::string::npos) break;
                    start = tab + 1;
                }
                std::size_t report = 0;
                std::from_chars(cells[0].data(), cells[0].data() + cells[0].size(), report);
                // Turns the stored index back into the escaped path that the width of column 0 was
                // measured from.
                cells[0] = paths_[report];
                text += alignedLine(cells);
                // The cells are views into `pending`, so it may be cleared only after alignedLine
                // has copied them into the text.
                pending.clear();
            }
            // What is left after the last line end is the start of the next row. Since add() ends
            // every row with a line end, nothing is left over after the last piece.
            pending.append(piece);
            return true;
        });
    }

  private:
    // The columns of the table; HEADER and the cells built in add() must keep the same order and
    // count. The "score" column shows the score as printed in the report, not the exact one.
    static constexpr std::size_t COUNT = 8;
    static constexpr std::string_view HEADER[COUNT] = {"report",  "run",   "seed",         "stage",
                                                       "attempt", "score", "instructions", "line"};

    // One row as alignedTable lays it out: right-aligned, two blanks apart.
    std::string alignedLine(const std::vector<std::string_view>& cells) const {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // The subtraction is unsigned and cannot wrap, because widths_ is at least the size of
            // the header and of each cell added. In a "stage" column 5 wide, the cell "20" gets 5
            // - 2 + 2 = 5 blanks before it.
            line.append(widths_[c] - cells[c].size() + (c > 0 ? 2 : 0), ' ');
            line += cells[c];
        }
        return line + '\n';
    }

    // Escaped paths, at the same positions as on the command line, so that Row::reportIndex finds
    // them.
    std::vector<std::string> paths_;
    // The widest cell seen so far in each column; final only once every row has been added, so
    // writeTo() comes last.
    std::size_t widths_[COUNT] = {};
    Spool rows_;
};

// The options are bound to the fields at construction, the parse fills them, and run() then
// branches on the format: a formula of one program, source code of one program, or rows for every
// entry of all reports.
class ExportVerb final : public Verb {
  public:
    // CLI11 keeps references to the fields given to add_option, so the object has to exist before
    // the parse and stay in place until it is over.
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
                        "a terminal); c or python: one program as source code; formula, latex "
                        "or sympy: one program's Y as a function of X in real numbers")
            ->type_name("table|csv|jsonl|c|python|formula|latex|sympy")
            ->check(CLI::IsMember(
                {"table", "csv", "jsonl", "c", "python", "formula", "latex", "sympy"}));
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
        if (format_ == "formula" || format_ == "latex" || format_ == "sympy") {
            // Counting --name, instead of looking at its text, also catches a name that was given
            // but is empty.
            if (paths_.size() != 1 || !logs_.empty() || main_ || command_.count("--name") > 0)
                return verbFailure(err, "export",
                                   "--format " + format_ +
                                       " gives one program of one file (without --main, --name)",
                                   2);
            return exportProgramFormula(paths_.front(), pick_, format_, output_, out, err);
        }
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
                "program for --format c, python, formula, latex or sympy",
                2);
        // The logs are read before any report, so a bad log ends the command before the longer
        // work starts.
        RunSeeds seeds;
        for (const std::string& log : logs_)
            if (auto problem = seeds.read(log))
                return verbFailure(err, "export", "--log: " + log + ": " + problem->message,
                                   problem->status);
        const DataFormat format = chosenFormat(format_, output_, out);
        // Each report is read and audited one run at a time; the text waits
        // in a spool until every report has been read.
        Spool text;
        EntryTable table(paths_);
        // Written before any entry, so reports without entries still give a CSV with its header
        // line.
        if (format == DataFormat::Csv) text += csvHeader();
        RunAuditor auditor;
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            const auto failure = forEachRunFor(paths_[i], [&](const ReportRun& run) {
                forEachRow(paths_[i], i, run, auditor.audit(run), seeds, [&](const Row& row) {
                    if (format == DataFormat::Csv)
                        text += csvRow(row);
                    else if (format == DataFormat::Jsonl)
                        text += jsonlRow(row);
                    else
                        table.add(row);
                });
            });
            // The first report that fails ends the export; as the output is written only at the
            // very end, no partial result appears.
            if (failure) return verbFailure(err, "export", *failure);
        }
        // For the other formats the rows are already in `text`; the table can be laid out only now
        // that all widths are known.
        if (format == DataFormat::Table && !table.writeTo(text))
            return verbFailure(
                err, "export",
                std::string("cannot read back the table's rows: ") + std::strerror(errno), 1);
        // The logs count as inputs as well, so that -o cannot replace a log any more than a
        // report.
        std::vector<std::string> inputs = paths_;
        inputs.insert(inputs.end(), logs_.begin(), logs_.end());
        return writeResultFor("export", output_, text, inputs, out, err);
    }

  private:
    // Kept to ask, after the parse, whether an option was given at all; the command must therefore
    // outlive the verb.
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
