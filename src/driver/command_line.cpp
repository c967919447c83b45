/*
 * Turns the arguments into experiment settings and a decision to run or exit, printing nothing
 * itself. CLI11 checks the numeric ranges and stores the values; what it cannot check follows in a
 * fixed order: the report path, the text of each series, then whether both series have the same
 * number of values. The series are parsed only after checkSeriesText has accepted them. Help,
 * version and errors all come back as text in the result.
 */
#include "driver/command_line.hpp"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>

#include "driver/target_series.hpp"

namespace tolvane {

namespace {

// Text of blanks alone gives an empty string, which callers use as their test for "nothing here".
std::string trimBlanks(const std::string& text) {
    const char* blanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The token must not be empty, since its first character is read at once. A sign alone is refused.
bool isInt32(const std::string& token) {
    std::size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
    if (i == token.size()) return false;
    std::int64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        magnitude = magnitude * 10 + (token[i] - '0');
        // Stopping at the first value above 2^31 keeps the 64-bit sum from overflowing, however
        // many digits follow.
        if (magnitude > std::int64_t{1} << 31) return false;
    }
    // 2^31 itself passes only with a minus: "-2147483648" is accepted, "2147483648" is not.
    return token[0] == '-' || magnitude <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

std::optional<std::string> checkSeriesText(const std::string& text) {
    if (text.size() > SERIES_TEXT_SIZE - 1)
        return "longer than " + std::to_string(SERIES_TEXT_SIZE - 1) + " characters";
    // The series is later parsed through c_str(), where a NUL would hide everything after it.
    if (text.find('\0') != std::string::npos) return "holds a NUL character";
    int values = 0;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
        const std::string token = text.substr(start, comma - start);
        // An empty token is skipped and not counted, so "1,,2," holds two values. A token of
        // blanks is not empty and is refused below.
        if (token.empty()) continue;
        // Measured before trimming, so blanks around a number count towards the limit.
        if (token.size() > TargetSeries::TOKEN_CAPACITY)
            return "value '" + token + "' is longer than " +
                   std::to_string(TargetSeries::TOKEN_CAPACITY) + " characters";
        const std::string number = trimBlanks(token);
        if (number.empty() || !isInt32(number))
            return "value '" + token + "' is not a 32-bit integer";
        if (++values > TargetSeries::CAPACITY)
            return "more than " + std::to_string(TargetSeries::CAPACITY) + " values";
    }
    // What follows the last comma may only be blanks: "1,2,3" is refused because "3" is left over.
    if (!trimBlanks(text.substr(start)).empty())
        return "'" + text.substr(start) + "' has no comma after it (every value ends with ',')";
    if (values == 0) return "holds no value (write values such as \"1,2,3,\")";
    return std::nullopt;
}

CommandLine parseCommandLine(int argc, const char* const* argv, ExperimentSettings& settings) {
    CommandLine result;
    CLI::App app{"Searches by random trial for a small program over the float variables W, X, Y "
                 "and Z whose final Y maps the input series onto the output series, and appends "
                 "every improvement to the report.",
                 "tolvane"};
    app.set_version_flag("--version", std::string("tolvane ") + TOLVANE_VERSION);

    // Wider than the 32-bit seed, so that negative and too large numbers reach the range check
    // instead of wrapping.
    std::int64_t seed = 0;
    app.add_option("--seed", seed,
                   "Seed every stage with S instead of the clock; the same seed gives the same "
                   "report")
        ->type_name("S")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{4294967295}));
    app.add_option("--attempts", settings.attemptsPerStage, "Attempts per stage")
        ->type_name("N")
        ->check(CLI::Range(1, std::numeric_limits<std::int32_t>::max()))
        ->capture_default_str();
    app.add_option("--stages", settings.stages, "Run the stages of sizes 5, 10, ..., 5K")
        ->type_name("K")
        ->check(CLI::Range(1, STAGE_COUNT))
        ->capture_default_str();
    app.add_option("--step-limit", settings.stepLimit,
                   "Most instructions one run may execute")
        ->type_name("N")
        ->check(CLI::Range(1, std::numeric_limits<std::int32_t>::max()))
        ->capture_default_str();
    app.add_option("--inputs", settings.inputSeries, "Input series, each value ended by a comma")
        ->type_name("TEXT")
        ->capture_default_str();
    app.add_option("--outputs", settings.outputSeries,
                   "Expected output series, one value per input")
        ->type_name("TEXT")
        ->capture_default_str();
    app.add_option("--report", settings.reportPath, "Report file to append to")
        ->type_name("PATH")
        ->capture_default_str();
    app.add_option("--jobs", settings.jobs, "Run stages on up to N threads; the report stays the same")
        ->type_name("N")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    app.add_flag("--progress", settings.progress, "One line per finished stage on stderr");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        result.action = CommandLine::Action::Exit;
        // CLI11 also throws for --help and --version, with exit code 0, so result.exitCode keeps
        // its default.
        if (e.get_exit_code() == 0) {
            // --help or --version
            result.output = e.get_name() == "CallForVersion" ? std::string(e.what()) + "\n"
                                                             : app.help();
            return result;
        }
        // All usage errors exit with 2, in place of CLI11's own codes.
        result.exitCode = 2;
        result.error = std::string(e.what()) + " (see --help)";
        return result;
    }

    // By now the options are stored, so after an Exit from here settings may hold the refused
    // values.
    auto usageError = [&](std::string message) {
        result.action = CommandLine::Action::Exit;
        result.exitCode = 2;
        result.error = std::move(message);
        return result;
    };
    // Stored only when given, so that "--seed 0" differs from no seed.
    if (app.count("--seed") > 0) settings.seed = static_cast<std::uint32_t>(seed);
    if (settings.reportPath.empty()) return usageError("--report: the path is empty");
    if (auto problem = checkSeriesText(settings.inputSeries))
        return usageError("--inputs: the series " + *problem);
    if (auto problem = checkSeriesText(settings.outputSeries))
        return usageError("--outputs: the series " + *problem);
    // A local copy, used only to count: "1,2,3," against "2,4," gives 3 and 2 and is refused.
    TargetSeries series;
    series.parse(settings.inputSeries.c_str(), 1);
    series.parse(settings.outputSeries.c_str(), 2);
    if (series.inputCount != series.outputCount)
        return usageError("--inputs and --outputs: the series have " +
                          std::to_string(series.inputCount) + " and " +
                          std::to_string(series.outputCount) + " values; they must be as many");
    return result;
}

} // namespace tolvane
