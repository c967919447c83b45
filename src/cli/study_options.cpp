/*
 * Adds the options of studies and pictures to a command and, once the line is parsed, turns their
 * texts into typed values. The work comes in two phases: the add functions bind strings that must
 * stay in place during the parse, and the reading functions run afterwards, taking an empty string
 * as "not given". Pictures get a size, a font size and a choice between SVG and PDF, with the PDF
 * made by an outside converter. Studies get a list of labelled files and a question whose parts
 * are parsed and checked one after another. Apart from the options, a sweep's summary can be given
 * simplified forms and formulas of its best programs.
 */
#include "cli/study_options.hpp"

#include <cctype>

#include "cli/command_line.hpp"
#include "found/formula.hpp"
#include "found/program_pick.hpp"
#include "io/external_program.hpp"
#include "program/target_series.hpp"
#include "program/value_list.hpp"

namespace tolvane {

// The ranges checked here are what lets pictureStyle cast to int without a check of its own.
// Without `formats` the format text stays empty, and pictureAsPdf would then go by the output's
// name alone.
void addPictureOptions(CLI::App& command, PictureOptions& options, bool formats) {
    command.add_option("--width", options.width, "Width of each picture in pixels (1/96 inch)")
        ->type_name("PIXELS")
        ->check(wholeNumberIn(200, 20000));
    command.add_option("--height", options.height, "Height of each picture in pixels")
        ->type_name("PIXELS")
        ->check(wholeNumberIn(150, 20000));
    command
        .add_option("--font-size", options.fontSize,
                    "Size of the pictures' text in pixels; margins grow with it (default 13)")
        ->type_name("PIXELS")
        ->check(wholeNumberIn(6, 48));
    if (!formats) return;
    command
        .add_option("--format", options.format,
                    "svg or pdf (default: pdf where the output's name ends in .pdf, else svg)")
        ->check(CLI::IsMember({"svg", "pdf"}));
}

// Overwrites only the sizes that were given, so ChartStyle's own defaults hold for the rest.
ChartStyle pictureStyle(const PictureOptions& options) {
    ChartStyle style;
    if (!options.width.empty()) style.width = static_cast<int>(wholeNumber(options.width));
    if (!options.height.empty()) style.height = static_cast<int>(wholeNumber(options.height));
    if (!options.fontSize.empty())
        style.fontSize = static_cast<double>(wholeNumber(options.fontSize));
    return style;
}

bool pictureAsPdf(const PictureOptions& options, const std::string& output) {
    // A given format wins over the name: --format svg with an output chart.pdf still means SVG.
    if (!options.format.empty()) return options.format == "pdf";
    // Needed before the substr below: with fewer than four characters the unsigned size() - 4
    // would wrap to a huge position and substr would throw.
    if (output.size() < 4) return false;
    std::string end = output.substr(output.size() - 4);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 0x7F,
    // hence the cast to unsigned char. "plot.PDF" yields ".PDF", then ".pdf", and counts as PDF.
    for (char& c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".pdf";
}

Result<std::string> pdfOfSvg(const std::string& svg) {
    // rsvg-convert keeps the picture's size: 96 pixels to the inch.
    return filterThrough("rsvg-convert", {"--format=pdf"}, svg, "librsvg2-bin");
}

void addQuestionOptions(CLI::App& command, QuestionOptions& options, bool heldOut) {
    command
        .add_option("--target", options.targets,
                    heldOut ? "Success: a best score at most this (default 0, an exact "
                              "program); several as a list"
                            : "Success: a best score at most this (default 0, an exact program)")
        ->type_name(heldOut ? "SCORE[,SCORE...]" : "SCORE");
    command
        .add_option("--targets", options.targetSet,
                    "Targets taken together: the share of pairs of a seed and one of these "
                    "targets reached by each attempt (such as 0..100)")
        ->type_name("LIST");
    command
        .add_option("--budget", options.budgets,
                    "Read the seeds after this many attempts per stage (default: each file's "
                    "own); several as a list")
        ->type_name("ATTEMPTS[,ATTEMPTS...]");
    // Without the two held-out options their texts stay empty, and readQuestion then returns
    // before it looks at any held-out series.
    if (!heldOut) return;
    command
        .add_option("--holdout-inputs", options.holdoutInputs,
                    "Held-out inputs, as --inputs takes them (1,2,3, or ranges such as 14..20): "
                    "count the successes also at the target on these")
        ->type_name("TEXT");
    command
        .add_option("--holdout-outputs", options.holdoutOutputs,
                    "The held-out inputs' expected outputs, as --outputs takes them")
        ->type_name("TEXT");
}

void addLabelOption(CLI::App& command, std::vector<std::string>& labels) {
    command
        .add_option("--label", labels,
                    "A results file of the variant NAME (repeated: several files of a variant, "
                    "or several variants); without it, files whose settings differ are the "
                    "variants, named by those settings")
        ->type_name("NAME=FILE");
}

// Plain paths come first and labels after them, each in the order given. A plain path gets an
// empty label, which marks it as having no variant name of its own.
Result<std::vector<LabelledFile>> studyFiles(const std::vector<std::string>& paths,
                                             const std::vector<std::string>& labels) {
    std::vector<LabelledFile> files;
    files.reserve(paths.size() + labels.size());
    for (const std::string& path : paths)
        files.push_back(LabelledFile{"", path});
    for (const std::string& label : labels) {
        Result<LabelledFile> file = parseLabel(label);
        if (!file) return Failure::usage("--label: " + file.failure().message);
        files.push_back(std::move(*file));
    }
    // The check is made here and not by the parser, because FILE may be left out when --label
    // names at least one file.
    if (files.empty()) return Failure::usage("FILE is required (or --label NAME=FILE)");
    return files;
}

// Each option that was not given leaves its part of the question as it was. The parts are stored
// as soon as each is read, so after a failure the question may be half filled and should not be
// used.
std::optional<Failure> readQuestion(QuestionOptions& options) {
    SummaryQuestion& question = options.question;
    if (!options.targets.empty()) {
        auto targets = parseThresholds(options.targets);
        if (!targets) return Failure::usage("--target: " + targets.failure().message);
        question.targets = std::move(*targets);
    }
    if (!options.targetSet.empty()) {
        auto set = parseThresholds(options.targetSet);
        if (!set) return Failure::usage("--targets: " + set.failure().message);
        // Tested before the set is moved into the question, as the message still needs its size.
        if (set->size() > TARGET_SET_LIMIT)
            return Failure::usage("--targets: " + std::to_string(set->size()) +
                                  " targets; at most " + std::to_string(TARGET_SET_LIMIT) +
                                  " are taken together");
        question.targetSet = std::move(*set);
        // The text is kept as typed beside the parsed values, so the set can be named in its short
        // form, such as 0..100.
        question.targetSetText = options.targetSet;
    }
    if (!options.budgets.empty()) {
        auto budgets = parseBudgets(options.budgets);
        if (!budgets) return Failure::usage("--budget: " + budgets.failure().message);
        question.budgets = std::move(*budgets);
    }
    const bool inputs = !options.holdoutInputs.empty();
    const bool outputs = !options.holdoutOutputs.empty();
    // Held-out inputs and outputs make sense only as a pair. When one is missing, the message
    // names the given option first and then the one it needs.
    if (inputs != outputs)
        return Failure::usage(inputs ? "--holdout-inputs needs --holdout-outputs"
                                     : "--holdout-outputs needs --holdout-inputs");
    if (!inputs) return std::nullopt;
    Result<std::string> heldInputs = seriesFromList(options.holdoutInputs);
    if (!heldInputs) return Failure::usage("--holdout-inputs: " + heldInputs.failure().message);
    Result<std::string> heldOutputs = seriesFromList(options.holdoutOutputs);
    if (!heldOutputs) return Failure::usage("--holdout-outputs: " + heldOutputs.failure().message);
    if (const auto problem = checkSeriesLengths(*heldInputs, *heldOutputs))
        return Failure::usage("--holdout-outputs: " + problem->message);
    // Set last, after both lists have been read and their lengths compared, so holdout being true
    // means that both series are present and have passed those checks.
    question.holdout = true;
    question.holdoutInputs = std::move(*heldInputs);
    question.holdoutOutputs = std::move(*heldOutputs);
    return std::nullopt;
}

// Builds one reading per stage in the order of summary.best, so the two lists can be walked by the
// same index.
void addBestReadings(SweepSummary& summary) {
    const ExperimentSettings& settings = summary.header.settings;
    // All or none, so that every stage shows the same.
    std::vector<SweepSummary::Reading> readings;
    for (const StageBest& best : summary.best) {
        if (!best.found) {
            // A stage without a best program still gets an empty reading; skipping it would shift
            // all later readings by one stage.
            readings.emplace_back();
            continue;
        }
        const Result<std::vector<Instruction>> instructions = readListingText(best.listing);
        // One listing that cannot be read gives up the whole list: summary.bestReadings is
        // assigned only after the loop, so it stays as it was.
        if (!instructions) return;
        ProgramReading reading = readingOf(*instructions, settings.stepLimit, settings.inputSeries,
                                           settings.outputSeries);
        readings.push_back({std::move(reading.simplified), std::move(reading.formula)});
    }
    summary.bestReadings = std::move(readings);
}

} // namespace tolvane
