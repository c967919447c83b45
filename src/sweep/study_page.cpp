/*
 * Builds two HTML pages, each as a single string appended from head to foot: one for a single
 * summary, one for several variants side by side. The numbers arrive already computed in the
 * summaries and comparison rows; the code here picks rows by target and budget, formats them and
 * joins them with charts and command lines. Column lists supply both the heading and the cells of
 * the success, spread and target-set tables, so the two stay in step. Plain text is escaped as it
 * is appended, while SVG and hand-written markup go in raw, so every string has to be known as one
 * kind or the other. Helpers for optional sections return an empty string when there is nothing to
 * show, which lets callers append them without a test.
 */
#include "sweep/study_page.hpp"
#include "model/stage.hpp"

#include <nlohmann/json.hpp>

#include "model/experiment.hpp"
#include "records/record_json.hpp"
#include "records/reproduce.hpp"
#include "render/svg_chart.hpp"
#include "sweep/study_charts.hpp"
#include "sweep/summary_columns.hpp"

namespace tolvane {

namespace {

using Json = nlohmann::ordered_json;

// Takes plain text, never markup: a string that already holds tags or entities would have them
// shown literally, and text escaped twice would show its entities.
std::string html(const std::string& text) {
    return xmlText(text);
}

// Text for a <pre>: escaped as html() does, its line feeds kept.
std::string preformatted(const std::string& text) {
    // Line feeds are put back by hand between separately escaped lines, so the layout does not
    // depend on what html() does with them. "a\nb" becomes html("a"), a line feed, html("b").
    std::string escaped;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start))
        escaped += html(text.substr(start, end - start)) + "\n";
    // The piece after the last line feed, or the whole text when it has none. Text that ends in a
    // line feed leaves an empty piece here, so the final line feed is kept and none is added.
    return escaped + html(text.substr(start));
}

// An SVG document as an element of the page.
std::string inlineSvg(const std::string& document) {
    // Whatever precedes the root element, such as an XML declaration, is dropped because it may
    // not stand inside an HTML body. The document must contain "<svg " with the space: otherwise
    // start is npos and substr throws std::out_of_range.
    const std::size_t start = document.find("<svg ");
    return document.substr(start);
}

std::string shortNumber(double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Six decimals whatever the value, used for the score of a best program: 0.5 gives "0.500000".
std::string fixed(double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Put between the style tags without html(), so it must stay valid CSS. On screen a long line in a
// pre scrolls sideways; paper cannot scroll, so the print rules wrap it instead, drop the width
// limit and keep headings with what follows them.
constexpr const char* STYLE =
    R"(body{font-family:sans-serif;margin:2em auto;max-width:1000px;padding:0 1em;color:#111}
h1{font-size:1.6em}h2{font-size:1.25em;margin-top:2em;border-bottom:1px solid #ccc}
table{border-collapse:collapse;margin:0.8em 0}th,td{border:1px solid #bbb;padding:0.2em 0.5em}
th{background:#eee}td.n{text-align:right;font-variant-numeric:tabular-nums}
caption{text-align:left;font-weight:bold;padding:0.3em 0}
pre{background:#f6f6f6;padding:0.6em;overflow-x:auto}figure{margin:1em 0}
svg{max-width:100%;height:auto}
@media print{body{max-width:none;margin:0;padding:0}
pre{white-space:pre-wrap;overflow-wrap:anywhere;overflow:visible}
table,figure,pre{break-inside:avoid}h2,h3{break-after:avoid}})";

// The held-out check of a target and budget pooled over the sizes, below
// their table; nothing without a held-out series.
std::string pooledHoldoutParagraph(const SweepSummary& summary, double target,
                                   std::int64_t budget) {
    // The pooled figures are read from the row of the first stage size, so that row must carry
    // them. The lookup may return null when there is no such row, and then no paragraph is
    // written.
    const SuccessRow* row = successRowOf(summary, target, budget, Stage::at(0).size);
    if (!summary.question.holdout || row == nullptr) return "";
    return "<p>Held-out, every size pooled: " + html(pooledHoldoutText(*row)) +
           " (the successes that also reach the target on the held-out series, with the 95% "
           "Wilson interval).</p>\n";
}

// The tables of the target set (--targets), one per budget; nothing without one.
std::string targetSetTables(const SweepSummary& summary, const std::string& prefix) {
    // The empty result leaves no caption or empty table behind on a page made without a target
    // set.
    if (summary.targetSet.empty()) return "";
    std::string page;
    const std::vector<Column<TargetSetRow>> set = targetSetColumns();
    for (std::int64_t budget : summary.budgets) {
        // Built as plain text and escaped once as a whole below, so the prefix must come in
        // unescaped. studyPage passes an empty prefix, comparisonPage one like "Variant A: ".
        std::string caption = prefix;
        caption += targetSetTitle(summary);
        caption += " within ";
        caption += std::to_string(budget);
        caption += " attempts";
        page += "<table>\n<caption>" + html(caption) + "</caption>\n<thead>\n" + pageHeadRow(set) +
                "</thead>\n<tbody>\n";
        // Rows keep the order they have in the summary; those of other budgets are passed over and
        // land in their own table.
        for (const TargetSetRow& row : summary.targetSetRows)
            if (row.budget == budget) page += pageRow(set, row);
        page += "</tbody>\n</table>\n";
    }
    return page;
}

// The section of the tests of stage sizes against each other.
std::string sizesSection(const VariantComparison& comparison,
                         const std::vector<SizeComparison>& sizes) {
    if (sizes.empty()) return {};
    std::string page = "<h2 id=\"sizes\">Stage sizes compared</h2>\n<p>Whether the stage sizes of "
                       "a set differ: Pearson's chi-square test of their successes and failures "
                       "(no continuity correction), and the log-rank test of their run-time "
                       "distributions, the runs that failed censored at the attempts they made. "
                       "Each set, target and budget is one test, without a correction for "
                       "several; a p below 0.05 is stated as a difference.</p>\n<table>\n<thead>\n";
    // The same flag decides the heading and the cell in every row, so the columns line up: eight
    // without the variant column, nine with it.
    const bool variants = comparison.variants.size() > 1;
    std::vector<std::string> head;
    if (variants) head.emplace_back("variant");
    for (const char* name : {"sizes", "target", "budget", "successes", "chi-square",
                             "degrees of freedom", "p", "log-rank p"})
        head.emplace_back(name);
    page += htmlHeadRow(head) + "</thead>\n<tbody>\n";
    // The answers in words are collected while the rows are written, because a list cannot stand
    // between table rows. They follow the table in the same order.
    std::string answers;
    for (const SizeComparison& test : sizes) {
        page += "<tr>";
        // The test names its variant by index into comparison.variants, so both must come from the
        // same comparison.
        if (variants) page += htmlCell(comparison.variants[test.variant].name, false);
        // Two parallel lists, with counts[i] belonging to sizes[i]. Sizes 3 and 5 with 4 of 10 and
        // 7 of 10 successes give "3, 5" and "4/10, 7/10".
        std::string list, counts;
        // Appended piece by piece: g++ 12 warns (-Wrestrict, a false alarm)
        // on the inlined concatenation.
        for (std::size_t i = 0; i < test.sizes.size(); ++i) {
            const char* comma = i > 0 ? ", " : "";
            list += comma;
            list += std::to_string(test.sizes[i]);
            counts += comma;
            counts += std::to_string(test.counts[i].successes);
            counts += '/';
            counts += std::to_string(test.counts[i].trials);
        }
        // The dash stays wherever a test has no result. The chi-square statistic, its degrees and
        // p share one optional and appear or vanish together; the log-rank p is independent of
        // them. A p of 0.0312 is written "0.031".
        char statistic[32] = "-", p[32] = "-", logRank[32] = "-";
        if (test.success) {
            (void)std::snprintf(statistic, sizeof statistic, "%.4g", test.success->statistic);
            (void)std::snprintf(p, sizeof p, "%.2g", test.success->p);
        }
        if (test.logRank) (void)std::snprintf(logRank, sizeof logRank, "%.2g", test.logRank->p);
        page += htmlCell(list, false) + htmlCell(shortNumber(test.target), true) +
                htmlCell(std::to_string(test.budget), true) + htmlCell(counts, false) +
                htmlCell(statistic, true) +
                htmlCell(test.success ? std::to_string(test.success->degrees) : "-", true) +
                htmlCell(p, true) + htmlCell(logRank, true) + "</tr>\n";
        answers += "<li>" + html(sizeAnswerText(comparison, test)) + "</li>\n";
    }
    return page + "</tbody>\n</table>\n<ul>\n" + answers + "</ul>\n";
}

} // namespace

// The sections are written in reading order, and the comparison pointer may be null. `sizes` has
// an effect only together with a comparison, since the section needs it for variant names and for
// the wording of the answers.
std::string studyPage(const std::vector<SweepFile>& files, const SweepSummary& summary,
                      const std::string& command, const ChartStyle& style,
                      const VariantComparison* comparison,
                      const std::vector<SizeComparison>& sizes) {
    // The settings table describes the one header kept in the summary, not each file in turn, so
    // the files are expected to share these settings.
    const ExperimentSettings& settings = summary.header.settings;
    std::string sources;
    for (std::size_t i = 0; i < files.size(); ++i)
        sources += (i > 0 ? ", " : "") + files[i].path;
    // A short form for the title and the charts, where a long list of paths would not fit: one
    // file gives its path, three give "3 files". The full list goes into the opening paragraph.
    const std::string source =
        files.size() == 1 ? files.front().path : std::to_string(files.size()) + " files";

    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>Study of " + std::to_string(summary.seeds) + " seeds: " + html(source) +
            "</title>\n<style>\n" + STYLE + "\n</style>\n</head>\n<body>\n";
    page += "<h1>Study of " + std::to_string(summary.seeds) + " seeds</h1>\n";
    page += "<p>Results files: " + html(sources) + ". Made by tolvane " +
            html(summary.header.version) + ".</p>\n";

    // The settings.
    page += "<h2 id=\"settings\">Settings</h2>\n<table>\n<tbody>\n";
    // Holds a reference to page, so rows appear in the order of the calls, which must all fall
    // between the opening and closing table tags.
    const auto setting = [&page](const std::string& name, const std::string& value) {
        page +=
            "<tr><th scope=\"row\">" + html(name) + "</th>" + htmlCell(value, false) + "</tr>\n";
    };
    setting("inputs", settings.inputSeries);
    setting("outputs", settings.outputSeries);
    std::string budgets;
    for (std::size_t i = 0; i < summary.budgets.size(); ++i)
        budgets += (i > 0 ? ", " : "") + std::to_string(summary.budgets[i]);
    setting("budgets read (attempts per stage)", budgets);
    setting("stages", std::to_string(settings.stages));
    setting("step limit", std::to_string(settings.stepLimit));
    std::string generation;
    // Kept in a named variable because items() refers to the object it walks; called on a
    // temporary, it could leave the loop reading a destroyed value. The ordered JSON type keeps
    // the members in insertion order.
    const Json shares = settingsJson(settings)["generation"];
    for (const auto& [name, value] : shares.items())
        generation += (generation.empty() ? "" : ", ") + name + " " + value.dump();
    setting("generation", generation);
    std::string targets;
    for (std::size_t i = 0; i < summary.targets.size(); ++i)
        targets += (i > 0 ? ", " : "") + shortNumber(summary.targets[i]);
    setting("targets (success: best score at most)", targets);
    if (summary.question.holdout)
        setting("held-out series", "inputs " + summary.question.holdoutInputs + " outputs " +
                                       summary.question.holdoutOutputs);
    page += "</tbody>\n</table>\n";

    // Success at each target and budget.
    page += "<h2 id=\"success\">Success and running time</h2>\n";
    // Markup with entities such as &times; written by hand, so it must not pass through html().
    // Worked by its definitions: with a budget of 100, seeds succeeding at 20 and 40 and a third
    // failing, ERT is (20 + 40 + 100) / 2 = 80. For 100 seeds the band is the root of ln(40) /
    // 200, about 0.136 either way.
    page += "<p>Success: the stage's best score is at most the target within the budget. The "
            "interval is Wilson's at 95%. ERT (expected running time) is the attempts all seeds "
            "spent until success or the budget, divided by the successes. Effort is Koza's "
            "computational effort at z = 0.99: the least t &times; R(t), with R(t) the runs "
            "needed to succeed by attempt t with probability 0.99. The intervals of ERT, "
            "effort and the median first success are percentile bootstrap intervals at 95% "
            "(1,000 resamples of the seeds, SplitMix64 started at 1). The band around each "
            "run-time distribution is the simultaneous 95% Dvoretzky-Kiefer-Wolfowitz band, "
            "&plusmn;&radic;(ln(2/0.05) / 2n) for n seeds.</p>\n";
    // Made once from this summary and used for heading and rows alike, so a column added there
    // appears in both.
    const std::vector<Column<SuccessRow>> success = successColumns(summary);
    // One table per pair: two targets and three budgets give six, grouped by target.
    for (double target : summary.targets)
        for (std::int64_t budget : summary.budgets) {
            page += "<table>\n<caption>Score at most " + html(shortNumber(target)) + " within " +
                    std::to_string(budget) + " attempts</caption>\n<thead>\n";
            page += pageHeadRow(success) + "</thead>\n<tbody>\n";
            // The targets are compared exactly as doubles. This works while rows carry the very
            // values listed in summary.targets; one recomputed with a rounding difference would
            // drop out of its table without any error.
            for (const SuccessRow& row : summary.success)
                if (row.target == target && row.budget == budget) page += pageRow(success, row);
            page += "</tbody>\n</table>\n";
            page += pooledHoldoutParagraph(summary, target, budget);
        }

    page += targetSetTables(summary, "");

    // The best scores.
    page += "<h2 id=\"scores\">Best scores</h2>\n";
    const std::vector<Column<StageSpread>> spread = spreadColumns(summary);
    for (std::int64_t budget : summary.budgets) {
        page += "<table>\n<caption>Best score of the seeds after " + std::to_string(budget) +
                " attempts</caption>\n<thead>\n";
        page += pageHeadRow(spread) + "</thead>\n<tbody>\n";
        for (const StageSpread& s : summary.stages)
            if (s.budget == budget) page += pageRow(spread, s);
        page += "</tbody>\n</table>\n";
    }

    // The dereference is guarded here, while an empty `sizes` is handled inside sizesSection.
    if (comparison != nullptr) page += sizesSection(*comparison, sizes);

    // The pictures.
    page += "<h2 id=\"pictures\">Pictures</h2>\n";
    // The picture goes in as markup and the caption is escaped, so captions must be plain text.
    const auto figure = [&page](const std::string& svg, const std::string& caption) {
        page += "<figure>\n" + inlineSvg(svg) + "<figcaption>" + html(caption) +
                "</figcaption>\n</figure>\n";
    };
    for (double target : summary.targets) {
        figure(runTimeChart(summary, target, source, style),
               "Run-time distribution at score " + shortNumber(target) +
                   ": the fraction of seeds at the target by each attempt.");
        figure(successChart(summary, target, source, style),
               "Success rate at score " + shortNumber(target) +
                   " by stage size, with 95% Wilson intervals, per budget.");
    }
    // Called without a check, so the summary given to studyPage must have been made with
    // question.budgetCurve.
    figure(budgetChart(summary, source, style),
           "Best score by budget: the median over the seeds, the quartiles shaded.");
    // The same condition as in targetSetTables, so the picture and the tables of the target set
    // appear together or not at all.
    if (!summary.targetSet.empty())
        figure(targetSetChart(summary, source, style),
               "Run-time distribution over the targets together: the share of pairs of a seed "
               "and a target whose seed was at that target or below by each attempt.");

    // The programs.
    page += "<h2 id=\"programs\">Best program of each size</h2>\n";
    // The index is the stage's position and is shared by summary.best, summary.bestReadings and
    // Stage::at, so these must keep one order. A stage without a program is skipped but still
    // counts, which keeps later stages matched.
    for (std::size_t i = 0; i < summary.best.size(); ++i) {
        const StageBest& best = summary.best[i];
        if (!best.found) continue;
        page += "<h3>Stage " + std::to_string(Stage::at(static_cast<int>(i)).size) + ": seed " +
                std::to_string(best.seed) + ", score " + fixed(best.score) + "</h3>\n<pre>" +
                preformatted(best.listing) + "</pre>\n";
        // The readings may be fewer than the programs, or absent; such a program is shown with its
        // listing alone.
        if (i < summary.bestReadings.size()) {
            const SweepSummary::Reading& reading = summary.bestReadings[i];
            // A simplified text identical to the listing is replaced by a sentence, which avoids
            // printing the same program twice.
            page +=
                reading.simplified == best.listing
                    ? std::string("<p>Simplified: the same program.</p>\n")
                    : "<p>Simplified:</p>\n<pre>" + preformatted(reading.simplified) + "</pre>\n";
            page += "<p>Its Y in real numbers (float32 rounding and penalties can "
                    "differ):</p>\n<pre>" +
                    preformatted(reading.formula) + "</pre>\n";
        }
    }

    // How to reproduce.
    page += "<h2 id=\"reproduce\">Reproducing this study</h2>\n<p>Each results file was made by "
            "a sweep of these seeds; every seed S runs exactly <code>tolvane --seed S</code> "
            "with the same options, so the commands give the same records:</p>\n<pre>";
    // The line feed is added after escaping, outside html(), so that it reaches the pre as a real
    // line break.
    for (const SweepFile& file : files)
        page += html(sweepCommand(file.header, file.path)) + "\n"; // one command a line
    page += "</pre>\n<p>and this page:</p>\n<pre>" + html(command) + "</pre>\n";
    page += "</body>\n</html>\n";
    return page;
}

// Expects at least one variant, with comparison.summaries in the order of comparison.variants: v
// indexes both throughout, and front() is read without a check. The first variant is the baseline
// of the score tests.
std::string comparisonPage(const std::vector<SweepFile>& files, const VariantComparison& comparison,
                           const std::string& command, const ChartStyle& style,
                           const std::vector<SizeComparison>& sizes) {
    const std::vector<Variant>& variants = comparison.variants;
    const std::size_t k = variants.size();
    const std::string title = "Study of " + std::to_string(k) + " variants";
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + html(title) + "</title>\n<style>\n" + STYLE +
            "\n</style>\n</head>\n<body>\n<h1>" + html(title) + "</h1>\n";

    page += "<h2 id=\"variants\">Variants</h2>\n<table>\n<thead>\n" +
            htmlHeadRow({"variant", "seeds", "results files"}) + "</thead>\n<tbody>\n";
    for (std::size_t v = 0; v < k; ++v) {
        std::string paths;
        // A variant stores indexes into `files`, not paths, so the vector passed here must have
        // the same order as the one the variants were formed from.
        for (std::size_t i : variants[v].files)
            paths += (paths.empty() ? "" : ", ") + files[i].path;
        page += "<tr>" + htmlCell(variants[v].name, false) +
                htmlCell(std::to_string(comparison.summaries[v].seeds), true) +
                htmlCell(paths, false) + "</tr>\n";
    }
    page += "</tbody>\n</table>\n";

    page += "<h2 id=\"comparison\">Comparison</h2>\n<p>Success rates: Fisher's exact test (two "
            "variants) or Pearson's chi-square (more); run times: the log-rank test, the runs "
            "that failed censored at the attempts they made; best scores at the budget: the "
            "Mann-Whitney U test of each variant against the first, with Vargha and Delaney's "
            "A12 (the probability that a seed of the variant scores lower). Holm's correction "
            "runs over the sizes; an adjusted p below 0.05 is stated as a difference.</p>\n";
    // Its targets and budgets decide which comparison tables are written. The per-variant sections
    // further down use each summary's own lists instead.
    const SweepSummary& first = comparison.summaries.front();
    // The buffer is filled and read only when p holds a value; otherwise the cell shows a dash, so
    // a test that was not made cannot be taken for p = 0.
    const auto pCell = [](const std::optional<double>& p) {
        char text[32];
        if (p) (void)std::snprintf(text, sizeof text, "%.2g", *p);
        return htmlCell(p ? text : "-", true);
    };
    for (double target : first.targets)
        for (std::int64_t budget : first.budgets) {
            page += "<table>\n<caption>Score at most " + html(shortNumber(target)) + " within " +
                    std::to_string(budget) + " attempts</caption>\n<thead>\n";
            // Heading and cells are written separately and must agree in number and order: stage,
            // k counts, five test columns, then three for each variant after the first. That is 11
            // columns for two variants and 15 for three.
            std::vector<std::string> head{"stage"};
            for (const Variant& variant : variants)
                head.push_back(variant.name);
            for (const char* name : {"success test", "p", "Holm", "log-rank p", "Holm"})
                head.emplace_back(name);
            // Starts at 1 because variant 0 is what the others are tested against and has no test
            // of its own.
            for (std::size_t v = 1; v < k; ++v) {
                head.push_back("scores p (" + variants[v].name + ")");
                head.emplace_back("Holm");
                head.emplace_back("A12");
            }
            page += htmlHeadRow(head) + "</thead>\n<tbody>\n";
            // Declared inside the loops, so each list holds just the answers of the table above
            // it.
            std::string answers;
            for (const ComparisonRow& row : comparison.rows) {
                if (row.target != target || row.budget != budget) continue;
                page += "<tr>" + htmlCell(std::to_string(row.stageSize), true);
                // The counts carry no names; they must come one per variant, in the order of the
                // headings.
                for (const Count& count : row.counts)
                    page += htmlCell(
                        std::to_string(count.successes) + "/" + std::to_string(count.trials), true);
                // The name of the test is shown only beside a p, so a row without a result has
                // dashes in both cells.
                page += htmlCell(row.successP ? row.successTest : "-", false) +
                        pCell(row.successP) + pCell(row.successHolm) + pCell(row.logRankP) +
                        pCell(row.logRankHolm);
                // scores and scoresHolm are indexed by variant, so they need k entries even though
                // entry 0 is not read here. The members are wrapped in an optional to let pCell
                // print a dash when the test is missing; A12 thus gets two significant digits like
                // the p values.
                for (std::size_t v = 1; v < k; ++v)
                    page += pCell(row.scores[v] ? std::optional<double>(row.scores[v]->p)
                                                : std::nullopt) +
                            pCell(row.scoresHolm[v]) +
                            pCell(row.scores[v] ? std::optional<double>(row.scores[v]->a12)
                                                : std::nullopt);
                page += "</tr>\n";
                answers += "<li>" + html(answerText(comparison, row)) + "</li>\n";
            }
            page += "</tbody>\n</table>\n<ul>\n" + answers + "</ul>\n";
        }

    // Decided by the first variant's target set alone; one picture then holds the lines of every
    // variant.
    if (!comparison.summaries.front().targetSet.empty())
        page += "<figure>\n" + inlineSvg(variantTargetSetChart(comparison, style)) +
                "<figcaption>" +
                html("Run-time distributions over the targets together, by variant: the share "
                     "of pairs of a seed and a target whose seed was at that target or below by "
                     "each attempt.") +
                "</figcaption>\n</figure>\n";
    page += sizesSection(comparison, sizes);

    for (std::size_t v = 0; v < k; ++v) {
        const SweepSummary& summary = comparison.summaries[v];
        // The id is built from the position, counted from 1, and not from the name, which may hold
        // spaces or other characters unfit for an id.
        page += "<h2 id=\"variant-" + std::to_string(v + 1) + "\">Variant " +
                html(variants[v].name) + "</h2>\n";
        const std::vector<Column<SuccessRow>> success = successColumns(summary);
        for (double target : summary.targets)
            for (std::int64_t budget : summary.budgets) {
                page += "<table>\n<caption>Score at most " + html(shortNumber(target)) +
                        " within " + std::to_string(budget) + " attempts</caption>\n<thead>\n" +
                        pageHeadRow(success) + "</thead>\n<tbody>\n";
                for (const SuccessRow& row : summary.success)
                    if (row.target == target && row.budget == budget) page += pageRow(success, row);
                page += "</tbody>\n</table>\n";
                page += pooledHoldoutParagraph(summary, target, budget);
            }
        // The variant's name is passed unescaped, because targetSetTables escapes the finished
        // caption.
        page += targetSetTables(summary, "Variant " + variants[v].name + ": ");
        const std::vector<Column<StageSpread>> spread = spreadColumns(summary);
        // Unlike studyPage, which writes a table for each budget, this shows the last budget only,
        // to keep a page of many variants short. back() requires the list of budgets not to be
        // empty.
        page += "<table>\n<caption>Best score of the seeds after " +
                std::to_string(summary.budgets.back()) + " attempts</caption>\n<thead>\n" +
                pageHeadRow(spread) + "</thead>\n<tbody>\n";
        for (const StageSpread& s : summary.stages)
            if (s.budget == summary.budgets.back()) page += pageRow(spread, s);
        page += "</tbody>\n</table>\n";
        // One picture per target, with the variant's name in the place where studyPage passes the
        // source, so the chart itself tells which variant it shows.
        for (double target : summary.targets)
            page += "<figure>\n" +
                    inlineSvg(successChart(summary, target, variants[v].name, style)) +
                    "<figcaption>" +
                    html("Variant " + variants[v].name + ": success rate at score " +
                         shortNumber(target) + " by stage size, with 95% Wilson intervals.") +
                    "</figcaption>\n</figure>\n";
    }
    // Only the command of this page is given; the sweep commands behind the results files are not
    // repeated here as they are in studyPage.
    page += "<h2 id=\"reproduce\">Reproducing this page</h2>\n<pre>" + html(command) +
            "</pre>\n</body>\n</html>\n";
    return page;
}

} // namespace tolvane
