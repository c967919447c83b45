#pragma once
// The options that say what a study asks of a sweep, shared by sweep-summary
// and sweep-report: --target, --targets, --budget, --holdout-inputs,
// --holdout-outputs; and the best programs simplified, with their formulas,
// that both show.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "model/failure.hpp"
#include "render/svg_chart.hpp"

#include "sweep/sweep_summary.hpp"
#include "sweep/variants.hpp"

namespace tolvane {

struct QuestionOptions {
    SummaryQuestion question;
    std::string targets;
    std::string targetSet;
    std::string budgets;
    std::string holdoutInputs;
    std::string holdoutOutputs;
};

// `heldOut`: also --holdout-inputs and --holdout-outputs, and several
// targets (plot draws one target and no held-out figures).
void addQuestionOptions(CLI::App& command, QuestionOptions& options, bool heldOut = true);

// Reads the options' texts into options.question. Fails (exit status 2) with
// what is wrong, naming the option.
std::optional<Failure> readQuestion(QuestionOptions& options);

// --label NAME=FILE, of sweep-summary, plot --sweep and sweep-report.
void addLabelOption(CLI::App& command, std::vector<std::string>& labels);

// The files of a study: the FILE arguments, then those of --label. Fails
// (exit status 2) when there are none or a label is not NAME=FILE.
Result<std::vector<LabelledFile>> studyFiles(const std::vector<std::string>& paths,
                                             const std::vector<std::string>& labels);

// --width, --height and --font-size of every chart a verb draws; with
// `formats`, also --format svg|pdf (plot).
struct PictureOptions {
    std::string width;
    std::string height;
    std::string fontSize;
    std::string format;
};
void addPictureOptions(CLI::App& command, PictureOptions& options, bool formats);
ChartStyle pictureStyle(const PictureOptions& options);

// Whether the picture goes out as PDF: --format pdf, or without --format an
// output path ending in .pdf (in any case).
bool pictureAsPdf(const PictureOptions& options, const std::string& output);

// The SVG document `svg` as a PDF of the same size (through rsvg-convert), or
// the failure (exit status 1) that kept it from being made.
Result<std::string> pdfOfSvg(const std::string& svg);

// Fills summary.bestReadings: each stage's best program simplified on the
// sweep's series, with the formula of the simplified program.
void addBestReadings(SweepSummary& summary);

} // namespace tolvane
