// tolvane evaluate / simplify PROGRAM, and export PROGRAM --format c|python.
#include "cli/program_verbs.hpp"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "api/evaluation.hpp"
#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "found/formula.hpp"
#include "found/program_export.hpp"
#include "found/program_run.hpp"
#include "found/simplify.hpp"
#include "io/printable.hpp"
#include "program/program.hpp"
#include "program/value_list.hpp"
#include "render/text_table.hpp"

namespace tolvane {

namespace {

// Shortest text of a double that reads back as the same double.
std::string doubleText(double value) {
    // The shortest round-trip form of a double needs at most 24 characters, as in
    // -2.2250738585072014e-308, so to_chars has room to spare here. It writes no terminating zero,
    // which is why the string is built from the range up to result.ptr.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return {text, result.ptr};
}

// The constructor binds the option texts to this object's strings, so the object has to exist
// before the command line is parsed and stay in place until run() reads them. The command is held
// by reference and must outlive the verb. The texts stay unparsed until run(), where a bad list
// can be reported under the option's name.
class EvaluateVerb final : public Verb {
  public:
    explicit EvaluateVerb(CLI::App& command) : command_(command) {
        addPickedProgramOptions(command, path_, pick_);
        command
            .add_option("--inputs", inputs_,
                        "Inputs to run on, such as 1..50 or -3,0.5,7 (default: the run's series)")
            ->type_name("LIST");
        command
            .add_option("--outputs", outputs_, "Expected outputs, one per input, to score against")
            ->type_name("LIST");
        addFormatOption(command, format_,
                        "table, csv (RFC 4180) or jsonl (JSON Lines); table on a terminal, csv "
                        "otherwise");
        addOutputOption(command, output_, "Write to FILE instead of standard output");
    }

    int run(std::FILE* out, std::FILE* err) override {
        // Checked before the program is read, so that an unusable output path costs no work.
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "evaluate", *problem);
        Result<PickedProgram> pick = pickProgramFor(path_, pick_);
        if (!pick) return verbFailure(err, "evaluate", pick.failure());
        EvaluationRequest request;
        // An empty text means the option was not given: request.inputs then keeps its default,
        // which asks for the run's own series. The outputs below work the same way.
        if (!inputs_.empty()) {
            Result<std::vector<double>> values = readValueList("--inputs", inputs_);
            if (!values) return verbFailure(err, "evaluate", values.failure());
            request.inputs = std::move(*values);
        }
        if (!outputs_.empty()) {
            Result<std::vector<double>> values = readValueList("--outputs", outputs_);
            if (!values) return verbFailure(err, "evaluate", values.failure());
            request.outputs = std::move(*values);
        }
        // The pick is moved in and must not be used after this line; the evaluation hands it back
        // as evaluation.picked, which the table's first line reads.
        const Result<Evaluation> evaluation = evaluateProgram(std::move(*pick), request);
        if (!evaluation) return verbFailure(err, "evaluate", evaluation.failure());
        // The rows are gathered in the spool first, and writeResultFor runs only once they are
        // complete, so every failure above leaves before any result is written.
        Spool text;
        writeEvaluation(*evaluation, chosenFormat(format_, output_, out), text);
        return writeResultFor("evaluate", output_, text, withSettingsRecords({path_}), out, err);
    }

  private:
    // The evaluation as rows of `format`, written row by row: a table's
    // columns are measured in a first pass over the values.
    static void writeEvaluation(const Evaluation& evaluation, DataFormat format, Spool& text) {
        const bool scored = evaluation.scored;
        std::vector<std::string> row;
        // Refills the one shared `row` with the texts of input i, so a caller must use the row
        // before asking for the next. The three scoring vectors are indexed only when the
        // evaluation was scored.
        const auto cells = [&](std::size_t i) {
            row.clear();
            row.push_back(floatText(evaluation.inputs[i]));
            row.push_back(floatText(evaluation.y[i]));
            row.push_back(std::to_string(evaluation.steps[i]));
            row.push_back(penaltyName(evaluation.penalties[i]));
            if (scored) {
                // These two go through doubleText and the others through floatText, so that each
                // number is printed at its own precision; a float's digits would not read back as
                // the same double.
                row.push_back(doubleText(evaluation.expected[i]));
                row.push_back(doubleText(evaluation.error[i]));
                row.push_back(floatText(evaluation.score[i]));
            }
        };
        std::vector<std::string> header = {"input", "y", "steps", "penalty"};
        // Uses the same condition as `cells`, so the header and each row have the same number of
        // fields: four, or seven when scored. The table below indexes its widths by that count.
        if (scored) header.insert(header.end(), {"expected", "error", "score"});
        const std::size_t count = evaluation.size();
        if (format == DataFormat::Jsonl) {
            for (std::size_t i = 0; i < count; ++i) {
                // An ordered_json keeps the keys in the order they are written here, where the
                // plain json type would sort them. A NaN or an infinity is dumped as null, since
                // JSON has no number for it.
                nlohmann::ordered_json json = {{"record", "evaluation"},
                                               {"format_version", 1},
                                               {"input", static_cast<double>(evaluation.inputs[i])},
                                               {"y", static_cast<double>(evaluation.y[i])},
                                               {"steps", evaluation.steps[i]},
                                               {"penalty", penaltyName(evaluation.penalties[i])}};
                if (scored) {
                    json["expected"] = evaluation.expected[i];
                    json["error"] = evaluation.error[i];
                    json["score"] = static_cast<double>(evaluation.score[i]);
                }
                // Without an indent argument dump() puts no line breaks in its text, which JSON
                // Lines needs: one record, one line.
                text += json.dump();
                text += '\n';
            }
            return;
        }
        // Joins the fields as they are, without quoting, so a text holding a comma, a quote or a
        // line break must not be passed in. Rows end in CR LF, as RFC 4180 has it.
        const auto writeCsvRow = [&](const std::vector<std::string>& fields) {
            for (std::size_t c = 0; c < fields.size(); ++c) {
                if (c > 0) text += ',';
                text += fields[c];
            }
            text += "\r\n";
        };
        if (format == DataFormat::Csv) {
            writeCsvRow(header);
            for (std::size_t i = 0; i < count; ++i) {
                cells(i);
                writeCsvRow(row);
            }
            return;
        }
        const PickedProgram& picked = evaluation.picked;
        text += "Program: " + printableText(picked.origin) + "; step limit " +
                std::to_string(picked.stepLimit) + "\n";
        // Right-aligned columns two blanks apart, as alignedTable sets them.
        std::vector<std::size_t> widths(header.size());
        // Starting from the header's widths keeps a column of short values wide enough for its
        // name, and gives an evaluation without inputs valid widths too.
        for (std::size_t c = 0; c < header.size(); ++c)
            widths[c] = header[c].size();
        // First pass: only the widths are kept, not the texts, so memory does not grow with a
        // formatted copy of every row. The second pass below makes the same texts again.
        for (std::size_t i = 0; i < count; ++i) {
            cells(i);
            for (std::size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], row[c].size());
        }
        const auto writeTableRow = [&](const std::vector<std::string>& fields) {
            for (std::size_t c = 0; c < fields.size(); ++c) {
                // The subtraction is unsigned and would wrap if a field were wider than its
                // column; the first pass rules that out by measuring the same texts. With a column
                // 5 wide, the value "12" gets 5 - 2 + 2 = 5 blanks before it, two of them the gap
                // between columns. The first column has no gap.
                text += std::string(widths[c] - fields[c].size() + (c > 0 ? 2 : 0), ' ');
                text += fields[c];
            }
            text += '\n';
        };
        writeTableRow(header);
        for (std::size_t i = 0; i < count; ++i) {
            cells(i);
            writeTableRow(row);
        }
        // The total is meaningful only with expected outputs, so an unscored table ends with its
        // last row. CSV and JSON Lines have returned before this point and carry no total.
        if (scored) {
            char six[64];
            (void)std::snprintf(six, sizeof six, "%f", static_cast<double>(evaluation.total()));
            text += "Score: " + std::string(six) + " over " + std::to_string(count) +
                    (count == 1 ? " input" : " inputs") + "\n";
        }
    }

  private:
    CLI::App& command_;
    std::string path_;
    ProgramPickOptions pick_;
    std::string inputs_;
    std::string outputs_;
    std::string format_;
    std::string output_;
};

// "31 unreachable instructions, 2 idle jumps and 20 dead assignments"
std::string removedText(const Simplification& s) {
    std::vector<std::string> parts;
    // A count of zero adds no part, so the sentence names only what was removed, and a count of 1
    // takes the singular.
    auto count = [&](int n, const char* one, const char* many) {
        if (n > 0) parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    };
    count(s.unreachable, "unreachable instruction", "unreachable instructions");
    count(s.idleJumps, "jump that changes nothing", "jumps that change nothing");
    count(s.deadAssignments, "assignment never read", "assignments never read");
    if (parts.empty()) return "nothing removed";
    std::string text = "removed ";
    // The first part has nothing before it, the last gets " and ", those between get a comma. With
    // 31 unreachable, 2 idle jumps and 0 dead assignments there are two parts: "removed 31
    // unreachable instructions and 2 jumps that change nothing". A single part takes the first
    // case, although it is also the last.
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// Sends its result two ways: the simplified listing goes to the output, the account of what was
// done goes to `err`. The listing can therefore be piped or redirected without the account getting
// mixed into it. As in EvaluateVerb, the options are bound to members, which must stay in place
// during the parse.
class SimplifyVerb final : public Verb {
  public:
    explicit SimplifyVerb(CLI::App& command) : command_(command) {
        addPickedProgramOptions(command, path_, pick_);
        command
            .add_option("--inputs", inputs_,
                        "Also keep the results the same on these inputs, such as 1..50")
            ->type_name("LIST");
        addOutputOption(command, output_, "Write to FILE instead of standard output");
    }

    int run(std::FILE* out, std::FILE* err) override {
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "simplify", *problem);
        Result<PickedProgram> pick = pickProgramFor(path_, pick_);
        if (!pick) return verbFailure(err, "simplify", pick.failure());
        const PickedProgram& picked = *pick;
        // The series the program was picked with is always part of the check; --inputs adds to it
        // and does not replace it.
        std::vector<float> checks = seriesValues(picked.inputSeries, picked.outputSeries).inputs;
        // Remembered before --inputs is appended, so the account can split the total: 50 series
        // inputs and 3 given ones read as "53 inputs", with (50) and (3) behind their sources.
        const std::size_t seriesCount = checks.size();
        if (!inputs_.empty()) {
            const Result<std::vector<double>> values = readValueList("--inputs", inputs_);
            if (!values) return verbFailure(err, "simplify", values.failure());
            // The checks are floats, so a given value is rounded to the nearest float before it is
            // used: 0.1 is checked as the float closest to it.
            for (const double value : *values)
                checks.push_back(static_cast<float>(value));
        }
        // The step limit is the picked one, which --step-limit may already have replaced in
        // pickProgramFor; the account names the same value at its end.
        const Simplification s = simplifyProgram(picked.instructions, picked.stepLimit, checks);
        const int status = writeResultFor("simplify", output_, listingOf(s.instructions),
                                          withSettingsRecords({path_}), out, err);
        // A listing that could not be written ends the verb here, so the account never reports on
        // a result that was not delivered.
        if (status != 0) return status;

        std::string account = std::to_string(s.original) + " instructions, " +
                              std::to_string(effectiveSize(s)) + " effective: ";
        if (!s.rewrites.empty())
            account += "rewrote " + std::to_string(s.rewrites.size()) +
                       (s.rewrites.size() == 1 ? " expression; " : " expressions; ");
        account += removedText(s);
        if (s.refused > 0)
            account += "; " + std::to_string(s.refused) +
                       (s.refused == 1 ? " removal was" : " removals were") +
                       " not made, as it changed a result";
        if (s.emptied) account += "; nothing is left, which leaves Y at 0 as 'Y = 0;' does";
        if (s.rewritesSkipped)
            account += "; no expression rewritten, as an input is infinite (the rewrites hold for "
                       "finite inputs)";
        // Each rewrite, numbered as in the program read.
        for (const Simplification::Rewrite& rewrite : s.rewrites) {
            std::string rules;
            for (const std::string& rule : rewrite.rules)
                rules += (rules.empty() ? "" : ", ") + rule;
            // Each rewrite starts its own line and repeats the "tolvane: simplify:" prefix,
            // because the prefix in the final fprintf covers only the first line of the account.
            // The expressions are escaped here one by one; escaping the whole account later would
            // also hit these line breaks.
            account += "\ntolvane: simplify: " + std::to_string(rewrite.instruction) + ": " +
                       printableText(rewrite.before) + " is " + printableText(rewrite.after) +
                       " (" + rules + ")";
        }
        std::string checked =
            "results checked equal on " + std::to_string(checks.size()) +
            (checks.size() == 1 ? " input" : " inputs") + ": " +
            (picked.seriesRecorded ? "the run's series " : "the fixed experiment's series ") +
            picked.inputSeries + " (" + std::to_string(seriesCount) + ")";
        if (!inputs_.empty())
            checked += " and --inputs " + inputs_ + " (" +
                       std::to_string(checks.size() - seriesCount) + ")";
        checked += ", step limit " + std::to_string(picked.stepLimit);
        // The series comes from the file: shown escaped, it cannot steer a terminal.
        (void)std::fprintf(err, "tolvane: simplify: %s\ntolvane: simplify: %s\n", account.c_str(),
                           printableText(checked).c_str());
        return 0;
    }

  private:
    CLI::App& command_;
    std::string path_;
    ProgramPickOptions pick_;
    std::string inputs_;
    std::string output_;
};

// Expects a text that is not empty and has passed its option's wholeNumberIn check. Those checks
// cap the value at the largest int or lower, so the cast loses nothing.
int optionalNumber(const std::string& text) {
    return static_cast<int>(wholeNumber(text));
}

} // namespace

// The program a verb runs: its file, then which of its programs.
void addPickedProgramOptions(CLI::App& command, std::string& path, ProgramPickOptions& options) {
    command.add_option("PROGRAM", path, "Report, sweep results or listing holding the program")
        ->required();
    addProgramPickOptions(command, options);
}

void addProgramPickOptions(CLI::App& command, ProgramPickOptions& options) {
    // Held as 64 bits for the range checks. It is the upper bound because pickProgramFor later
    // narrows these numbers to int.
    constexpr std::int64_t INT_LIMIT = std::numeric_limits<int>::max();
    command.add_option("--line", options.line, "Of a report: the entry holding line N")
        ->type_name("N")
        ->check(wholeNumberIn(1, INT_LIMIT));
    command
        .add_option("--run", options.run, "Of a report: run K, counted from 1 (default: the last)")
        ->type_name("K")
        ->check(wholeNumberIn(1, INT_LIMIT));
    command
        .add_option("--stage", options.stage,
                    "The best of stage size S (default: the run's or seed's best)")
        ->type_name("S")
        ->check(wholeNumberIn(1, INT_LIMIT));
    // Unlike the other numbers a seed may be 0, and it may go up to 4294967295, beyond an int.
    // That is why pickProgramFor casts it to uint32_t and does not use optionalNumber.
    command
        .add_option("--seed", options.seed, "Of a sweep's results: seed S (default: the best seed)")
        ->type_name("S")
        ->check(wholeNumberIn(0, std::numeric_limits<std::uint32_t>::max()));
    command
        .add_option("--step-limit", options.stepLimit,
                    "Step limit in place of the one the program ran with")
        ->type_name("N")
        ->check(wholeNumberIn(1, 1000000000));
}

// Works on texts the parser has already checked. An empty text leaves its field of the choice at
// the default, so pickProgram can tell "not given" from a number and apply its own default.
Result<PickedProgram> pickProgramFor(const std::string& path, const ProgramPickOptions& options) {
    ProgramChoice choice;
    choice.path = path;
    if (!options.line.empty()) choice.line = optionalNumber(options.line);
    if (!options.run.empty()) choice.run = optionalNumber(options.run);
    if (!options.stage.empty()) choice.stage = optionalNumber(options.stage);
    if (!options.seed.empty()) choice.seed = static_cast<std::uint32_t>(wholeNumber(options.seed));
    Result<PickedProgram> picked = pickProgram(choice);
    // The new limit is set after the pick, so it has no part in which program is chosen. The note
    // added to the origin makes the replaced limit visible wherever the origin is shown, such as
    // the first line of evaluate's table.
    if (picked && !options.stepLimit.empty()) {
        picked->stepLimit = optionalNumber(options.stepLimit);
        picked->origin += " (run here with --step-limit " + options.stepLimit + ")";
    }
    return picked;
}

int exportProgramSource(const std::string& path, const ProgramPickOptions& options,
                        const std::string& format, bool withMain, const std::string& name,
                        const std::string& output, std::FILE* out, std::FILE* err) {
    // The name is checked before the file is opened. The failure keeps its own exit status and
    // only gains the option's name in front.
    if (auto problem = checkFunctionName(name))
        return verbFailure(err, "export", "--name: " + problem->message, problem->status);
    const Result<PickedProgram> picked = pickProgramFor(path, options);
    if (!picked) return verbFailure(err, "export", picked.failure());
    // Any format but "c" ends up as Python, so the caller must have limited the format to those
    // two.
    const std::string text = exportProgram(
        *picked, format == "c" ? ExportLanguage::C : ExportLanguage::Python, withMain, name);
    return writeResultFor("export", output, text, withSettingsRecords({path}), out, err);
}

int exportProgramFormula(const std::string& path, const ProgramPickOptions& options,
                         const std::string& format, const std::string& output, std::FILE* out,
                         std::FILE* err) {
    const Result<PickedProgram> picked = pickProgramFor(path, options);
    if (!picked) return verbFailure(err, "export", picked.failure());
    // Any format other than "latex" and "sympy" falls back to the plain text style, which is how
    // "formula" gets there.
    const FormulaStyle style = format == "latex"   ? FormulaStyle::Latex
                               : format == "sympy" ? FormulaStyle::Sympy
                                                   : FormulaStyle::Text;
    // Turning a program into a formula can fail even after a good pick, so this step has its own
    // failure path, which exportProgramSource does not need for its text.
    const Result<std::string> text = programFormula(*picked, style);
    if (!text) return verbFailure(err, "export", text.failure());
    return writeResultFor("export", output, *text, {path}, out, err);
}

// Must be called before the command line is parsed, since the constructor is what adds the options
// to `command`. The class is local to this file, so callers handle it only as a Verb.
std::unique_ptr<Verb> makeEvaluateVerb(CLI::App& command) {
    return std::make_unique<EvaluateVerb>(command);
}

std::unique_ptr<Verb> makeSimplifyVerb(CLI::App& command) {
    return std::make_unique<SimplifyVerb>(command);
}

} // namespace tolvane
