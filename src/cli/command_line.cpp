#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "cli/experiment_knobs.hpp"
#include "io/printable.hpp"
#include "program/target_series.hpp"

namespace tolvane {

namespace {

// Every option that takes a value. CLI11 takes the word after such an option
// as its value even when that word is another option, so a missing value is
// caught before CLI11 sees the arguments.
constexpr std::array<std::string_view, 12> VALUE_OPTIONS = {
    "--seed",   "--attempts", "--stages", "--step-limit", "--inputs",  "--outputs",
    "--report", "--jobs",     "--log",    "--generation", "--stop-at", "--series"};

bool isValueOption(std::string_view word) {
    for (std::string_view name : VALUE_OPTIONS)
        if (word == name) return true;
    return false;
}

// The first value option in `argv` that has no value: one at the end, one
// followed by another option ("--..."), or one written as "--name=". Empty when
// every value option has its value.
std::string optionWithoutValue(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") break;
        if (word.size() > 1 && word.back() == '=' && isValueOption(word.substr(0, word.size() - 1)))
            return std::string(word.substr(0, word.size() - 1));
        if (!isValueOption(word)) continue;
        if (i + 1 == argc || std::string_view(argv[i + 1]).substr(0, 2) == "--")
            return std::string(word);
        ++i; // the value
    }
    return "";
}

// Reads a decimal whole number: an optional "-" and digits, nothing else.
// CLI11's own conversion would also take "0x10" and read "010" as octal.
// Returns false when the text is no such number; `outOfRange` is set when it
// is one but lies outside [min, max].
bool readWholeNumber(const std::string& text, std::int64_t min, std::int64_t max,
                     std::int64_t& value, bool& outOfRange) {
    // Far above every range; a longer number stops growing here.
    constexpr std::int64_t TOO_BIG = 1'000'000'000'000'000;
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    if (first == text.size()) return false;
    std::int64_t magnitude = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        if (magnitude < TOO_BIG) magnitude = magnitude * 10 + (text[i] - '0');
    }
    value = negative ? -magnitude : magnitude;
    outOfRange = magnitude >= TOO_BIG || value < min || value > max;
    return true;
}

// The comma-separated pieces of a text; "1,2" gives "1" and "2", "" one empty piece.
std::vector<std::string> commaPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        pieces.push_back(text.substr(start, comma - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// A CLI11 check for one whole number in [min, max] or a comma-separated list
// of them.
CLI::Validator wholeNumbersIn(std::int64_t min, std::int64_t max) {
    const CLI::Validator one = wholeNumberIn(min, max);
    return CLI::Validator(
        [one](std::string& text) -> std::string {
            for (std::string piece : commaPieces(text)) {
                if (std::string problem = one(piece); !problem.empty()) return problem;
            }
            return "";
        },
        "INT[,INT...] in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

// A CLI11 error as one line that names what is wrong.
std::string describeParseError(const CLI::ParseError& error, const CLI::App& app) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !app.remaining().empty()) {
        const std::string word = app.remaining().front();
        if (word.substr(0, 1) == "-")
            return "unknown option '" + word.substr(0, word.find('=')) + "' (see --help)";
        return "unexpected argument '" + word + "'; every value follows its option (see --help)";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        for (std::string_view option : VALUE_OPTIONS)
            if (app.count(std::string(option)) > 1)
                return std::string(option) + ": given more than once";
    }
    return std::string(error.what()) + " (see --help)";
}

} // namespace

// A CLI11 check for a whole number in [min, max]. CLI11 puts the option's
// name in front of the message.
CLI::Validator wholeNumberIn(std::int64_t min, std::int64_t max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            std::int64_t value = 0;
            bool outOfRange = false;
            if (!readWholeNumber(text, min, max, value, outOfRange))
                return "'" + text + "' is not a whole number (expected " + range + ")";
            if (outOfRange) return text + " is out of range (expected " + range + ")";
            return "";
        },
        "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

std::int64_t wholeNumber(const std::string& checkedText) {
    std::int64_t value = 0;
    bool outOfRange = false;
    readWholeNumber(checkedText, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), value, outOfRange);
    return value;
}

void addExperimentOptions(CLI::App& app, ExperimentSettings& settings,
                          ExperimentOptionTexts& texts) {
    constexpr std::int64_t INT32_LIMIT = std::numeric_limits<std::int32_t>::max();
    app.add_option("--attempts", texts.attempts, "Attempts per stage")
        ->type_name("N")
        ->check(wholeNumberIn(1, INT32_LIMIT))
        ->default_str(std::to_string(settings.attemptsPerStage));
    app.add_option("--stages", texts.stages, "Run the stages of sizes 5, 10, ..., 5K")
        ->type_name("K")
        ->check(wholeNumberIn(1, STAGE_COUNT))
        ->default_str(std::to_string(settings.stages));
    app.add_option("--step-limit", texts.stepLimit, "Most instructions one run may execute")
        ->type_name("N")
        ->check(wholeNumberIn(1, INT32_LIMIT))
        ->default_str(std::to_string(settings.stepLimit));
    app.add_option("--inputs", settings.inputSeries, "Input series, each value ended by a comma")
        ->type_name("TEXT")
        ->capture_default_str();
    app.add_option("--outputs", settings.outputSeries,
                   "Expected output series, one value per input")
        ->type_name("TEXT")
        ->capture_default_str();
    app.add_option("--series", texts.seriesPath,
                   "Input and output series from a file of two columns: CSV with the header "
                   "x,y, or two numbers per line separated by blanks")
        ->type_name("FILE");
    app.add_option("--generation", texts.generation,
                   "Generation shares, expression length and symbol pool, such as "
                   "if=30,assign=70; keys not given keep their values: " +
                       generationText(settings.generation) +
                       " (the pool's x_symbols, parentheses and digits fill its 100 slots)")
        ->type_name("KEY=VALUE,...");
    app.add_option("--stop-at", texts.stopAt,
                   "End each stage at its first attempt that scores at most SCORE")
        ->type_name("SCORE");
}

std::optional<std::string> readExperimentOptions(const CLI::App& app,
                                                 const ExperimentOptionTexts& texts,
                                                 ExperimentSettings& settings) {
    if (app.count("--attempts") > 0)
        settings.attemptsPerStage = static_cast<std::int32_t>(wholeNumber(texts.attempts));
    if (app.count("--stages") > 0) settings.stages = static_cast<int>(wholeNumber(texts.stages));
    if (app.count("--step-limit") > 0)
        settings.stepLimit = static_cast<std::int32_t>(wholeNumber(texts.stepLimit));
    if (app.count("--generation") > 0) {
        if (auto problem = readGenerationText(texts.generation, settings.generation))
            return problem;
    }
    if (app.count("--stop-at") > 0) {
        double stopAt = 0.0;
        if (auto problem = readStopAtText(texts.stopAt, stopAt)) return problem;
        settings.stopAt = stopAt;
    }
    if (app.count("--series") > 0) {
        if (app.count("--inputs") > 0 || app.count("--outputs") > 0)
            return std::string("--series: give the series either from a file or with --inputs "
                               "and --outputs, not both");
        if (auto problem =
                readSeriesFile(texts.seriesPath, settings.inputSeries, settings.outputSeries))
            return problem;
    }
    return std::nullopt;
}

std::optional<std::string> checkExperimentSeries(const ExperimentSettings& settings) {
    if (auto problem = checkSeriesText(settings.inputSeries))
        return std::string("--inputs: " + *problem);
    if (auto problem = checkSeriesText(settings.outputSeries))
        return std::string("--outputs: " + *problem);
    if (auto problem = checkSeriesLengths(settings.inputSeries, settings.outputSeries))
        return std::string("--inputs and --outputs: " + *problem);
    return std::nullopt;
}

CommandLine parseCommandLine(int argc, const char* const* argv, ExperimentSettings& settings,
                             RunOptions& options, const std::string& helpFooter) {
    CommandLine result;
    auto usageError = [&](const std::string& message) {
        result.action = CommandLine::Action::Exit;
        result.exitCode = 2;
        // The message may quote the user's text: shown escaped, it stays one line.
        result.error = printableText(message);
        return result;
    };

    CLI::App app{"Searches by random trial for a small program over the float variables W, X, Y "
                 "and Z whose final Y maps the input series onto the output series, and appends "
                 "every improvement to the report.",
                 "tolvane"};
    app.set_version_flag("--version", std::string("tolvane ") + TOLVANE_VERSION);
    std::string footer =
        "Every option takes its value as the next word or after '=' (--seed=42); a\n"
        "value that starts with '-' is safest after '=': --inputs=-1,2,\n"
        "\n"
        "Exit status:\n"
        "  0      the experiment is complete (or --help or --version was printed)\n"
        "  1      the report could not be opened or written\n"
        "  2      the command line is wrong\n"
        "  128+n  stopped by signal n (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP):\n"
        "         the report ends after the last whole text";
    if (!helpFooter.empty()) footer += "\n\n" + helpFooter;
    app.footer(footer);

    // The numbers are taken as text and converted here, in decimal only.
    std::string seedText, jobsText;
    ExperimentOptionTexts experimentTexts;
    app.add_option("--seed", seedText,
                   "Seed every stage with S instead of the clock, or stage k with the k-th of "
                   "S1,S2,... (one per stage); the same seeds give the same report")
        ->type_name("S|S1,S2,...")
        ->check(wholeNumbersIn(0, 4294967295));
    addExperimentOptions(app, settings, experimentTexts);
    app.add_option("--report", options.reportPath, "Report file to append to")
        ->type_name("PATH")
        ->capture_default_str();
    app.add_option("--jobs", jobsText,
                   "Run stages on up to N threads; with --seed the report stays the same (without "
                   "it each stage reads the clock when it starts)")
        ->type_name("N")
        ->check(wholeNumberIn(1, 256))
        ->default_str(std::to_string(options.jobs));
    app.add_flag("--progress", options.progress,
                 "One line per finished stage on stderr, naming its seed");
    app.add_option("--log", options.logPath,
                   "Append the run's events to PATH as JSON Lines, one object per line")
        ->type_name("PATH");

    const std::string missing = optionWithoutValue(argc, argv);
    if (!missing.empty()) return usageError(missing + ": needs a value");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            // --help or --version
            result.action = CommandLine::Action::Exit;
            result.output = dynamic_cast<const CLI::CallForVersion*>(&e) != nullptr
                                ? std::string(e.what()) + "\n"
                                : app.help();
            return result;
        }
        return usageError(describeParseError(e, app));
    }

    std::vector<std::uint32_t> seeds;
    if (app.count("--seed") > 0)
        for (const std::string& piece : commaPieces(seedText))
            seeds.push_back(static_cast<std::uint32_t>(wholeNumber(piece)));
    if (auto problem = readExperimentOptions(app, experimentTexts, settings))
        return usageError(*problem);
    if (app.count("--jobs") > 0) options.jobs = static_cast<int>(wholeNumber(jobsText));
    if (seeds.size() == 1) {
        options.seed = seeds[0];
    } else if (!seeds.empty()) {
        if (seeds.size() != static_cast<std::size_t>(settings.stages))
            return usageError("--seed: " + std::to_string(seeds.size()) + " seeds for " +
                              std::to_string(settings.stages) +
                              " stages; give one seed, or one per stage");
        options.stageSeeds = std::move(seeds);
    }

    if (options.reportPath.empty()) return usageError("--report: the path is empty");
    if (app.count("--log") > 0 && options.logPath.empty())
        return usageError("--log: the path is empty");
    if (auto problem = checkExperimentSeries(settings)) return usageError(*problem);
    return result;
}

} // namespace tolvane
