/*
 * Turns the words of an experiment's command line into settings and run options, or into a
 * failure. CLI11 keeps most values as text, and they are converted here after the parse, in an
 * order that matters because later checks use what earlier ones set. addExperimentOptions, the
 * parse, readExperimentOptions and checkExperimentSeries work in that order on one
 * ExperimentSettings. The settings passed in supply the defaults, and an option that is not given
 * leaves its default standing.
 */
#include "cli/command_line.hpp"

#include "api/experiment_request.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/experiment_values.hpp"
#include "cli/options.hpp"
#include "experiment/version.hpp"
#include "program/target_series.hpp"
#include "program/value_list.hpp"
#include "records/reproduce.hpp"
#include "records/seed_list.hpp"

namespace tolvane {

namespace {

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
    // Catches both the empty text and a lone "-", which have no digits.
    if (first == text.size()) return false;
    std::int64_t magnitude = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // Once the magnitude reaches TOO_BIG, further digits are checked but no longer added. The
        // last step starts below 10^15, so the result stays below 10^16 and cannot overflow 64
        // bits, however long the text is.
        if (magnitude < TOO_BIG) magnitude = magnitude * 10 + (text[i] - '0');
    }
    value = negative ? -magnitude : magnitude;
    // The value is set even when it is out of range. "-5" with the range 1 to 256 gives -5 and
    // outOfRange true; "010" gives 10.
    outOfRange = magnitude >= TOO_BIG || value < min || value > max;
    return true;
}

} // namespace

// A CLI11 check for a whole number in [min, max]. CLI11 puts the option's
// name in front of the message.
CLI::Validator wholeNumberIn(std::int64_t min, std::int64_t max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    // The lambda holds copies of the bounds and the range text, because CLI11 calls it during the
    // parse, long after this function has returned.
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            std::int64_t value = 0;
            bool outOfRange = false;
            if (!readWholeNumber(text, min, max, value, outOfRange))
                return "'" + text + "' is not a whole number (expected " + range + ")";
            if (outOfRange) return text + " is out of range (expected " + range + ")";
            // For CLI11 an empty string from a check means that the value is accepted.
            return "";
        },
        "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

// Meant for text that wholeNumberIn has accepted, so neither the return value nor outOfRange is
// looked at. Text that is no number would come back as 0.
std::int64_t wholeNumber(const std::string& checkedText) {
    std::int64_t value = 0;
    bool outOfRange = false;
    readWholeNumber(checkedText, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), value, outOfRange);
    return value;
}

// CLI11 keeps references to `settings` and `texts` and writes through them during the parse, so
// both must outlive it. Defaults shown in the help are taken from `settings` at this point; a
// caller that wants other defaults sets them before the call.
void addExperimentOptions(CLI::App& app, ExperimentSettings& settings,
                          ExperimentOptionTexts& texts) {
    // This upper bound is what makes the casts to 32 bits in readExperimentOptions lossless.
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
    // Unlike the numbers, the two series are bound straight to the settings, so the parse itself
    // overwrites them. They are still the text as typed until checkExperimentSeries converts them.
    app.add_option(
           "--inputs", settings.inputSeries,
           "Input series: 32-bit integers each ended by a comma, or a list with ranges (1..13)")
        ->type_name("TEXT")
        ->capture_default_str();
    app.add_option("--outputs", settings.outputSeries,
                   "Expected output series, one value per input, as --inputs takes them")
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
    // Like --generation and --strategy, this has no check at parse time; readExperimentOptions
    // reads the text and reports what is wrong with it.
    app.add_option("--stop-at", texts.stopAt,
                   "End each stage at its first attempt that scores at most SCORE")
        ->type_name("SCORE");
    app.add_option("--strategy", texts.strategy,
                   "How each stage picks the programs it tries: alternate (odd attempts a new "
                   "program, even ones the stage's best with one instruction drawn anew), restart "
                   "(every attempt a new program), climb (attempt 1 a new program, every later "
                   "one a mutation of the best) or gp (a population of new programs, then every "
                   "attempt a child of members picked by tournament, made by crossover or "
                   "mutation, in place of a tournament's loser)")
        ->type_name("NAME")
        ->default_str(std::string(strategyName(settings.search.strategy)));
    app.add_option("--population", texts.population,
                   "With --strategy gp: members of the population")
        ->type_name("N")
        ->check(wholeNumberIn(1, GP_MAX_POPULATION))
        ->default_str(std::to_string(settings.search.population));
    // The check here knows just the fixed limit. The options may come in any order, so the
    // comparison with the population waits until both have been read.
    app.add_option("--tournament", texts.tournament,
                   "With --strategy gp: members drawn per tournament, at most the population")
        ->type_name("N")
        ->check(wholeNumberIn(1, GP_MAX_POPULATION))
        ->default_str(std::to_string(settings.search.tournament));
    app.add_option("--crossover", texts.crossover,
                   "With --strategy gp: percent of children made by crossover, the rest by "
                   "mutation")
        ->type_name("PERCENT")
        ->check(wholeNumberIn(0, 100))
        ->default_str(std::to_string(settings.search.crossover));
}

// Call it after `app` has parsed, with the texts given to addExperimentOptions. Each option is
// looked up by its count, so a value equal to the default still counts as given. On a failure the
// settings may already hold some of the new values.
std::optional<Failure> readExperimentOptions(const CLI::App& app,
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
        const Result<double> stopAt = readStopAtText(texts.stopAt);
        if (!stopAt) return stopAt.failure();
        settings.stopAt = *stopAt;
    }
    if (app.count("--strategy") > 0) {
        const auto strategy = strategyNamed(texts.strategy);
        if (!strategy)
            return Failure::usage("--strategy: '" + texts.strategy +
                                  "' is no strategy (alternate, restart, climb or gp)");
        settings.search.strategy = *strategy;
    }
    // These come after --strategy because they are accepted or refused by the strategy now in the
    // settings, whether it was given or was already there. Each row ties an option's name to its
    // text and to the field it fills.
    for (const auto& [name, text, value] :
         {std::tuple{"--population", &texts.population, &settings.search.population},
          std::tuple{"--tournament", &texts.tournament, &settings.search.tournament},
          std::tuple{"--crossover", &texts.crossover, &settings.search.crossover}}) {
        if (app.count(name) == 0) continue;
        if (settings.search.strategy != Strategy::Gp)
            return Failure::usage(std::string(name) + ": a setting of --strategy gp, not of " +
                                  std::string(strategyName(settings.search.strategy)));
        *value = static_cast<std::int32_t>(wholeNumber(*text));
    }
    // Tested even when neither option was given, since one alone can break the rule: with a
    // tournament of 7 in the settings, --population=5 is refused. Equal numbers pass.
    if (settings.search.tournament > settings.search.population)
        return Failure::usage("--tournament: " + std::to_string(settings.search.tournament) +
                              " members drawn of a population of " +
                              std::to_string(settings.search.population) +
                              ", more than it has (see --population)");
    if (app.count("--series") > 0) {
        // The file would fill the same two strings that --inputs and --outputs have already
        // written, so one would silently replace the other.
        if (app.count("--inputs") > 0 || app.count("--outputs") > 0)
            return Failure::usage("--series: give the series either from a file or with --inputs "
                                  "and --outputs, not both");
        if (auto problem =
                readSeriesFile(texts.seriesPath, settings.inputSeries, settings.outputSeries))
            return problem;
    }
    return std::nullopt;
}

// Replaces both series in the settings with their converted form. Both are converted before either
// is stored, so a list that does not read leaves the settings as they were; the lengths are
// compared afterwards, on the converted text.
std::optional<Failure> checkExperimentSeries(ExperimentSettings& settings) {
    Result<std::string> inputs = seriesFromList(settings.inputSeries);
    if (!inputs) return Failure::usage("--inputs: " + inputs.failure().message);
    Result<std::string> outputs = seriesFromList(settings.outputSeries);
    if (!outputs) return Failure::usage("--outputs: " + outputs.failure().message);
    settings.inputSeries = std::move(*inputs);
    settings.outputSeries = std::move(*outputs);
    if (auto problem = checkSeriesLengths(settings.inputSeries, settings.outputSeries))
        return Failure::usage("--inputs and --outputs: " + problem->message);
    return std::nullopt;
}

// Returns an Exit action with the text to print for --help and --version, and a failure for a
// wrong command line. `settings` and `options` are filled in place and may be partly changed when
// it fails.
Result<CommandLine> parseCommandLine(int argc, const char* const* argv,
                                     ExperimentSettings& settings, RunOptions& options,
                                     const std::string& helpFooter, const std::string& verbNames) {
    CommandLine result;
    auto usageError = [](const std::string& message) { return Failure::usage(message); };

    CLI::App app{"Searches by random trial for a small program over the float variables W, X, Y "
                 "and Z whose final Y maps the input series onto the output series, and appends "
                 "every improvement to the report.",
                 "tolvane"};
    app.formatter(plainHelpFormatter());
    app.set_version_flag("--version", std::string("tolvane ") + tolvane::version());
    std::string footer =
        "Every option takes its value as the next word or after '=' (--seed=42); a\n"
        "value that starts with '-' is safest after '=': --inputs=-1,2,\n"
        "\n"
        "Exit status:\n"
        "  0      the experiment is complete (or --help or --version was printed)\n"
        "  1      the report or log could not be opened or written, or the --series\n"
        "         file could not be read\n"
        "  2      the command line is wrong\n"
        "  128+n  stopped by signal n (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP):\n"
        "         the report ends after the last whole text";
    if (!helpFooter.empty()) footer += "\n\n" + helpFooter;
    app.footer(footer);

    // The numbers are taken as text and converted here, in decimal only.
    std::string seedText, jobsText;
    ExperimentOptionTexts experimentTexts;
    app.add_option("--seed", seedText,
                   "Seed every stage with S instead of the clock, or stage k with the k-th seed "
                   "of a list of seeds and ranges such as 7,7,9 or 0-11 (one per stage); the "
                   "same seeds give the same report")
        ->type_name("S|LIST");
    addExperimentOptions(app, settings, experimentTexts);
    addOutputOption(app, options.reportPath,
                    "Report file to append to; its folder is made when missing", "--report")
        ->capture_default_str();
    app.add_option("--jobs", jobsText,
                   "Run stages on up to N threads; with --seed the report stays the same (without "
                   "it each stage reads the clock when it starts)")
        ->type_name("N")
        ->check(wholeNumberIn(1, 256))
        ->default_str(std::to_string(options.jobs));
    ProgressChoice progress;
    addProgressOptions(app, progress, "One line per finished stage on stderr, naming its seed");
    app.add_option("--log", options.logPath,
                   "Append the run's events to PATH as JSON Lines, one object per line")
        ->type_name("PATH");

    // Skips the program's name; the minimum keeps the start within the array when argc is 0.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    // These two look at the raw words before CLI11 does, so their messages come ahead of its own.
    if (auto flag = flagWithValue(app, words))
        return usageError(*flag + ": takes no value (see tolvane --help)");
    if (auto missing = optionWithoutValue(app, words))
        return usageError(*missing + ": needs a value");
    // "--" ends the options; the experiment takes no other words.
    const auto end = std::find(words.begin(), words.end(), "--");
    // A "--" with nothing after it is accepted and dropped below; without one, `end` is the end of
    // the words and the erase removes nothing.
    if (end != words.end() && end + 1 != words.end())
        return usageError("unexpected argument '" + *(end + 1) +
                          "' after --; the experiment takes options only (see tolvane --help)");
    words.erase(end, words.end());
    try {
        // CLI11's parse of a vector takes the words from the back, so they are handed over last
        // word first.
        std::vector<std::string> reversed(words.rbegin(), words.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version by throwing as well, with exit code 0; they are
        // results here, not errors.
        if (e.get_exit_code() == 0) {
            // --help or --version
            result.action = CommandLine::Action::Exit;
            result.output = dynamic_cast<const CLI::CallForVersion*>(&e) != nullptr
                                ? std::string(e.what()) + "\n"
                                : app.help();
            return result;
        }
        const std::vector<std::string> extras = app.remaining();
        // A first word that was left over and does not start with '-' is most likely a mistyped
        // verb: "adit report.txt" is answered with the list of verbs, while an unknown option such
        // as "--sed" gets the general message below.
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !extras.empty() &&
            !words.empty() && extras.front() == words.front() && words.front()[0] != '-')
            return usageError("'" + words.front() + "' is not a verb; the verbs are " + verbNames +
                              " (or give options of the experiment; see tolvane --help)");
        return usageError(describeParseError(e, app, "tolvane --help"));
    }
    options.progress = showProgress(app, progress, false);

    // A series file that cannot be read keeps its status 1.
    if (auto problem = readExperimentOptions(app, experimentTexts, settings)) return *problem;
    // Read after the experiment's options, because the seeds are set against the number of stages,
    // which --stages may just have changed.
    if (app.count("--seed") > 0) {
        const auto items = SeedList::items(seedText);
        if (!items) return usageError("--seed: " + items.failure().message);
        if (auto problem = setRunSeeds(*items, settings.stages, options))
            return usageError("--seed: " + problem->message);
    }
    if (app.count("--jobs") > 0) options.jobs = static_cast<int>(wholeNumber(jobsText));

    if (options.reportPath.empty()) {
        // Named as written: -o, --output or --report.
        std::string name = "--output";
        // The words are searched again because CLI11 keeps one option for all three spellings.
        // "--report=" matches by its beginning and "-o" as a whole word; the last match gives the
        // name.
        for (const std::string& word : words)
            for (const char* written : {"-o", "--output", "--report"})
                if (word == written || word.rfind(std::string(written) + "=", 0) == 0)
                    name = written;
        return usageError(name + ": the path is empty");
    }
    // The report on standard output: appended as to a pipe or terminal.
    if (options.reportPath == STANDARD_STREAM) options.reportPath = "/dev/stdout";
    // An empty log path is an error when the option was given; when it was not, it stands for no
    // log, so the count has to tell them apart.
    if (app.count("--log") > 0 && options.logPath.empty())
        return usageError("--log: the path is empty");
    // Comes last of the checks on the settings, so that it sees the series from whichever source
    // they came: the defaults, the two options or the --series file.
    if (auto problem = checkExperimentSeries(settings)) return usageError(problem->message);
    return result;
}

} // namespace tolvane
