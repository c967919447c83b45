#pragma once
// The option helpers of every verb and of the experiment: one grammar for the
// whole command line. Output paths (-o/--output, "-" for standard output),
// data formats (--format table|csv|jsonl), seed lists (--seed), progress
// (--progress/--quiet), the guard for an option without its value, and CLI11's
// errors put in the tool's own words.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/run_files.hpp"
#include "model/failure.hpp"

namespace tolvane {

// The word that stands for standard output (or input) in place of a path.
constexpr const char* STANDARD_STREAM = "-";

// The formatter of every help text: an option's value is named by its type
// name alone, without the notation CLI11 adds for its checks (":INT in
// [1 - 12]", ":{a,b}"); a plain TEXT value with a set of choices is named by
// them (a|b); a positional argument by its name; and a description stands at
// least two spaces after its option, or on a line of its own, as tools that
// read help into man pages expect. Set on an App before its subcommands are
// added, which take it over.
std::shared_ptr<CLI::Formatter> plainHelpFormatter();

// Adds "-o,--output" and any `aliases` (such as "--out") as one option
// holding a path; "-" means standard output.
CLI::Option* addOutputOption(CLI::App& app, std::string& path, const std::string& help,
                             const std::string& aliases = "");

// Whether `stream` is a terminal.
bool isTerminal(std::FILE* stream);

// The formats of data a verb prints.
enum class DataFormat { Table, Csv, Jsonl };

// Adds "--format table|csv|jsonl" (`text` stays empty when not given).
CLI::Option* addFormatOption(CLI::App& app, std::string& text, const std::string& help);

// The format asked for (`text`), or, when none is, the table where the verb
// writes to standard output (`output` empty or "-") and that is a terminal,
// and CSV into a file or a pipe: the one rule of every verb that prints a table.
DataFormat chosenFormat(const std::string& text, const std::string& output, std::FILE* out);

// --progress and --quiet, with one meaning wherever a run shows progress: the
// first turns it on, the second off; the later of the two on the command line
// wins. Without either, `byDefault`.
struct ProgressChoice {
    bool progress = false;
    bool quiet = false;
};
void addProgressOptions(CLI::App& app, ProgressChoice& choice, const std::string& progressHelp);
bool showProgress(const CLI::App& app, const ProgressChoice& choice, bool byDefault);

// The value option of `app` (its options, not its subcommands') that has no
// value among `words`: one at the end, one followed by "--" or by another
// option (a word starting with "--", or "-" and one letter), or one written
// "--name=". Words after "--" are not looked at. CLI11 would take the next
// option as the value. Returns the option's name as written, or nothing.
std::optional<std::string> optionWithoutValue(const CLI::App& app,
                                              const std::vector<std::string>& words);

// The first word of `words` (before "--") that is written as an option but
// names none of `app`; the values of value options are passed over.
std::optional<std::string> unknownOption(const CLI::App& app,
                                         const std::vector<std::string>& words);

// A flag of `words` written with a value ("--help=x"), which no flag takes.
std::optional<std::string> flagWithValue(const CLI::App& app,
                                         const std::vector<std::string>& words);

// A CLI11 parse error as one line in the tool's words, naming the option;
// `helpCommand` ("tolvane export --help") ends it.
std::string describeParseError(const CLI::ParseError& error, const CLI::App& app,
                               const std::string& helpCommand);

} // namespace tolvane
