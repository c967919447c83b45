/*
 * Shapes the help text, adds the options shared between commands, and checks a command line's
 * words against an App's options. The three word checks walk the raw words from left to right,
 * look each one up in the App and return the offending name or nothing. They share one lookup and
 * one test of whether an option takes a value, and they stop at "--", after which words are plain
 * arguments. The remaining functions work from parsed values, or turn an error thrown by CLI11
 * into a single line of text.
 */
#include "cli/options.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace tolvane {

namespace {

class PlainHelpFormatter : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* option) const override {
        // A text set on the option itself replaces everything worked out below, including the
        // default value, REQUIRED and the Needs and Excludes lists.
        if (!option->get_option_text().empty()) return " " + option->get_option_text();
        std::string text;
        if (option->get_type_size() != 0 && !option->get_positional()) {
            // The full type name is the type's own followed by ":" and the
            // description of each check.
            const std::string full = option->get_type_name();
            // Without a ':' find gives npos, so the whole name is kept. A name such as "INT:INT in
            // [1 - 12]" is cut to "INT".
            std::string name = full.substr(0, full.find(':'));
            const std::size_t set = full.find(":{");
            // For "TEXT:{a,b}" `set` is 4 and the '}' stands at 9, so three characters are taken
            // from position 6: "a,b", shown as "a|b". A type name other than TEXT was chosen by
            // the caller and stays, even when the option has a set of choices.
            if (name == "TEXT" && set != std::string::npos) {
                name = full.substr(set + 2, full.find('}', set) - set - 2);
                std::replace(name.begin(), name.end(), ',', '|');
            }
            if (!name.empty()) text += " " + name;
        }
        if (option->get_type_size() != 0) {
            if (!option->get_default_str().empty()) text += "=" + option->get_default_str();
            // An option without an upper limit on its values reports this constant as its maximum;
            // the dots show that it can take several.
            if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
            if (option->get_required()) text += " REQUIRED";
        }
        if (!option->get_needs().empty()) {
            text += " Needs:";
            for (const CLI::Option* other : option->get_needs())
                text += " " + other->get_name();
        }
        if (!option->get_excludes().empty()) {
            text += " Excludes:";
            for (const CLI::Option* other : option->get_excludes())
                text += " " + other->get_name();
        }
        return text;
    }

    std::string make_option(const CLI::Option* option, bool positional) const override {
        const std::string names = make_option_name(option, positional) + make_option_opts(option);
        const std::string description = make_option_desc(option);
        const std::size_t width = get_column_width();
        // Two spaces of indent, and at least two before the description.
        if (description.empty() || names.size() + 4 <= width) {
            std::ostringstream out;
            CLI::detail::format_help(out, names, description, width);
            return out.str();
        }
        std::string text = "  " + names + "\n" + std::string(width, ' ');
        for (const char c : description) {
            text += c;
            // Each further line of the description is indented to the same column as its first.
            if (c == '\n') text += std::string(width, ' ');
        }
        return text + "\n";
    }
};

} // namespace

std::shared_ptr<CLI::Formatter> plainHelpFormatter() {
    return std::make_shared<PlainHelpFormatter>();
}

CLI::Option* addOutputOption(CLI::App& app, std::string& path, const std::string& help,
                             const std::string& aliases) {
    // CLI11 splits the names at commas, so "--out" as alias gives "-o,--output,--out". The comma
    // is added only with an alias, as otherwise the list would end in an empty name.
    return app
        .add_option("-o,--output" + (aliases.empty() ? std::string() : "," + aliases), path,
                    help + " ('-': standard output)")
        ->type_name("FILE");
}

CLI::Option* addFormatOption(CLI::App& app, std::string& text, const std::string& help) {
    // The type name is not TEXT, so the help formatter prints it as written here. The check makes
    // parsing fail on any other word, which is why chosenFormat needs no error case.
    return app.add_option("--format", text, help)
        ->type_name("table|csv|jsonl")
        ->check(CLI::IsMember({"table", "csv", "jsonl"}));
}

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

DataFormat chosenFormat(const std::string& text, const std::string& output, std::FILE* out) {
    if (text == "table") return DataFormat::Table;
    if (text == "csv") return DataFormat::Csv;
    if (text == "jsonl") return DataFormat::Jsonl;
    // Reached when `text` is none of the three names, which includes the empty text of an option
    // not given. The terminal is asked about only if the output goes to `out`; a named file gets
    // CSV even when the command runs in a terminal.
    const bool toTerminal = (output.empty() || output == STANDARD_STREAM) && isTerminal(out);
    return toTerminal ? DataFormat::Table : DataFormat::Csv;
}

void addProgressOptions(CLI::App& app, ProgressChoice& choice, const std::string& progressHelp) {
    app.add_flag("--progress", choice.progress, progressHelp);
    app.add_flag("--quiet", choice.quiet, "No progress on stderr");
}

bool showProgress(const CLI::App& app, const ProgressChoice& choice, bool byDefault) {
    if (!choice.progress && !choice.quiet) return byDefault;
    // Exactly one of the two is set here, so `progress` alone gives the answer: true for
    // --progress, false for --quiet.
    if (choice.progress != choice.quiet) return choice.progress;
    // Both given: the later one counts.
    for (auto it = app.parse_order().rbegin(); it != app.parse_order().rend(); ++it) {
        if ((*it)->check_lname("progress")) return true;
        if ((*it)->check_lname("quiet")) return false;
    }
    return byDefault;
}

namespace {

// Whether `word` is an option rather than a value: "--..." or "-" and one letter.
bool looksLikeOption(std::string_view word) {
    if (word.substr(0, 2) == "--") return true;
    // A lone "-" and numbers such as "-5" are not options here, so they can be values. The cast is
    // needed because isalpha is undefined for a negative char.
    return word.size() == 2 && word[0] == '-' &&
           std::isalpha(static_cast<unsigned char>(word[1])) != 0;
}

// The option of `app` named by `word` ("--name" or "-x"), or null.
const CLI::Option* namedOption(const CLI::App& app, std::string_view word) {
    // The whole word is compared, so "--run=3" matches nothing; callers cut the word at '=' first
    // where they want it found.
    for (const CLI::Option* option : app.get_options()) {
        if (word.substr(0, 2) == "--") {
            if (option->check_lname(std::string(word.substr(2)))) return option;
        } else if (word.size() == 2 && word[0] == '-') {
            if (option->check_sname(std::string(word.substr(1)))) return option;
        }
    }
    return nullptr;
}

// The option's first long name ("--output"), else its short one, else (a
// positional) its name.
std::string optionName(const CLI::Option* option) {
    if (!option->get_lnames().empty()) return "--" + option->get_lnames().front();
    if (!option->get_snames().empty()) return "-" + option->get_snames().front();
    return option->get_name();
}

// Accepts null, so the result of namedOption can be passed in directly: an unknown word simply
// takes no value. Flags expect at most 0 items and drop out as well.
bool takesValue(const CLI::Option* option) {
    return option != nullptr && option->get_items_expected_max() > 0 && !option->get_positional();
}

} // namespace

std::optional<std::string> optionWithoutValue(const CLI::App& app,
                                              const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word == "--") break;
        // Only a word whose first '=' is its last character has an empty value: "--output=" is
        // reported, "--label=a=" has the value "a=" and is not.
        if (word.size() > 3 && word.substr(0, 2) == "--" && word.back() == '=' &&
            word.find('=') == word.size() - 1) {
            const std::string_view name = word.substr(0, word.size() - 1);
            if (takesValue(namedOption(app, name))) return std::string(name);
        }
        // "--output=x" also ends here, since the lookup finds no option by that whole word; it
        // brings its value along.
        if (!takesValue(namedOption(app, word))) continue;
        // For the words "--run", "--output", "a.svg" the answer is "--run". The end of the list is
        // tested first, so words[i + 1] exists when it is read.
        if (i + 1 == words.size() || words[i + 1] == "--" || looksLikeOption(words[i + 1]))
            return std::string(word);
        ++i; // the value
    }
    return std::nullopt;
}

std::optional<std::string> unknownOption(const CLI::App& app,
                                         const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") break;
        if (word.size() < 2 || word[0] != '-') continue;
        const std::string name = word.substr(0, word.find('='));
        const CLI::Option* option = namedOption(app, name);
        // --help and --version are accepted by name, whether or not `app` has them among its own
        // options.
        if (option == nullptr && name != "--help" && name != "--version") return name;
        // The sizes are equal only if the word had no '='. "--run 3" therefore skips the "3",
        // while "--run=3" leaves the next word to be looked at.
        if (takesValue(option) && name.size() == word.size()) ++i; // its value
    }
    return std::nullopt;
}

std::optional<std::string> flagWithValue(const CLI::App& app,
                                         const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (word == "--") break;
        const std::size_t equals = word.find('=');
        if (word.substr(0, 2) != "--" || equals == std::string::npos) continue;
        const std::string name = word.substr(0, equals);
        const CLI::Option* option = namedOption(app, name);
        // An unknown name is passed over here, as is an option that takes a value; unknownOption
        // deals with the former.
        if (name == "--help" || name == "--version" ||
            (option != nullptr && option->get_items_expected_max() == 0))
            return name;
    }
    return std::nullopt;
}

std::string describeParseError(const CLI::ParseError& error, const CLI::App& app,
                               const std::string& helpCommand) {
    const std::string see = " (see " + helpCommand + ")";
    // Each case below returns only if it finds the word or option to name; otherwise control falls
    // through to CLI11's own message at the end.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::vector<std::string> extras = app.remaining();
        if (!extras.empty()) {
            const std::string& word = extras.front();
            // "--foo=3" is reported as unknown option '--foo'. A lone "-" counts as an argument,
            // hence the test for more than one character.
            if (word.size() > 1 && word[0] == '-')
                return "unknown option '" + word.substr(0, word.find('=')) + "'" + see;
            return "unexpected argument '" + word + "'" + see;
        }
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        for (const CLI::Option* option : app.get_options())
            if (option->get_required() && option->count() == 0)
                return optionName(option) + " is required" + see;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        for (const CLI::Option* option : app.get_options())
            if (takesValue(option) && option->count() > 1 && option->get_items_expected_max() == 1)
                return optionName(option) + ": given more than once" + see;
    }
    return std::string(error.what()) + see;
}

} // namespace tolvane
