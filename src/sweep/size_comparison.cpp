/*
 * Reads sets of stage sizes from text, tests whether the sizes of a set differ in success, and
 * puts the results into words, a text table or JSON Lines. parseStageSizes supplies the sorted
 * sets that compareSizes runs through for each variant, target and budget, yielding one record per
 * combination. Both writers take their closing sentence from sizeAnswerText, so the table and the
 * JSON give the same verdict. A record holds only the index of its variant, so the writers must be
 * given the comparison that the records were made from.
 */
#include "sweep/size_comparison.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "model/stage.hpp"
#include "records/record_json.hpp"

namespace tolvane {

namespace {

// A p-value strictly below this, from either test, makes sizeAnswerText say that the sizes differ;
// a p of exactly 0.05 does not.
constexpr double LEVEL = 0.05;

std::string numberText(double value) {
    // %g writes at most six significant digits, so even the longest double, such as -1.23457e+308,
    // fits. Trailing zeros are dropped: 0.5 gives "0.5" and 100 gives "100".
    char text[32];
    (void)std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "15 to 60" for every size between, else the sizes listed.
std::string sizesText(const std::vector<int>& sizes) {
    // Only three or more sizes are written as a range: 5, 10, 15 gives "5 to 15", while 5, 10, 20
    // gives "5, 10 and 20". An empty list counts as not consecutive, so front() and back() are not
    // reached and the text stays empty.
    bool consecutive = sizes.size() > 2;
    for (std::size_t i = 1; i < sizes.size(); ++i)
        consecutive = consecutive && sizes[i] == sizes[i - 1] + STAGE_SIZE_STEP;
    if (consecutive) return std::to_string(sizes.front()) + " to " + std::to_string(sizes.back());
    std::string text;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        text += (i == 0 ? "" : i + 1 == sizes.size() ? " and " : ", ") + std::to_string(sizes[i]);
    return text;
}

// Whole numbers only, each a stage size.
std::optional<int> sizeOf(const std::string& text) {
    // At most three digits get through to std::stoi, so it can neither throw nor overflow. Signs,
    // spaces and an empty part are refused here; leading zeros pass, so "005" reads as 5.
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int size = std::stoi(text);
    if (!Stage::isSize(size)) return std::nullopt;
    return size;
}

} // namespace

Result<std::vector<int>> parseStageSizes(const std::string& text) {
    std::vector<int> sizes;
    std::size_t start = 0;
    // The bound includes text.size() so that an empty part at the end is seen and refused: "5,"
    // gives the parts "5" and "". For "5,10" start goes 0, 2, 5 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        // A range: A-B or A..B.
        std::size_t cut = part.find("..");
        // For "5..20" cut is 1 and after is 3, so the two ends read "5" and "20". The dash is
        // looked for only when there is no "..".
        std::size_t after = cut == std::string::npos ? 0 : cut + 2;
        if (cut == std::string::npos) {
            cut = part.find('-');
            after = cut + 1;
        }
        // Without a separator cut is npos, so this substr takes the whole part, and the upper end
        // is a copy of the lower one; after is then not read.
        const std::optional<int> from = sizeOf(part.substr(0, cut));
        const std::optional<int> to = cut == std::string::npos ? from : sizeOf(part.substr(after));
        // One bad part fails the whole set, and so does a range that runs downwards, such as
        // 60-15.
        if (!from || !to || *to < *from)
            return Failure::usage("'" + part + "' is no stage size or range of them (5, 10, ..., " +
                                  std::to_string(Stage::LAST_SIZE) + ", such as 15-60)");
        // Sizes already taken are skipped, so ranges may overlap: "5-15,10-20" gives 5, 10, 15,
        // 20.
        for (int size = *from; size <= *to; size += STAGE_SIZE_STEP)
            if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    // The order of typing does not matter after this, and sizesText needs ascending sizes to
    // recognise a range.
    std::sort(sizes.begin(), sizes.end());
    // Counted after duplicates are dropped, so "10,10" is refused as well.
    if (sizes.size() < 2)
        return Failure::usage("'" + text + "' names one stage size; a comparison needs two");
    return sizes;
}

std::vector<SizeComparison> compareSizes(const VariantComparison& comparison,
                                         const std::vector<std::vector<int>>& sets) {
    std::vector<SizeComparison> tests;
    for (std::size_t v = 0; v < comparison.summaries.size(); ++v) {
        const SweepSummary& summary = comparison.summaries[v];
        for (const std::vector<int>& set : sets)
            for (double target : summary.targets)
                for (std::int64_t budget : summary.budgets) {
                    SizeComparison test;
                    test.variant = v;
                    test.target = target;
                    test.budget = budget;
                    // One group per size kept, in step with test.sizes and test.counts; a size
                    // that is skipped below is missing from all three.
                    std::vector<std::vector<SurvivalTime>> times;
                    bool timesKnown = true;
                    for (int size : set) {
                        const SuccessRow* row = successRowOf(summary, target, budget, size);
                        if (row == nullptr || row->figures.seeds == 0) continue;
                        test.sizes.push_back(size);
                        test.counts.push_back({row->figures.successes, row->figures.seeds});
                        // One size without known times rules out the log-rank test for the whole
                        // set; the chi-square test needs only the counts and is still made.
                        timesKnown = timesKnown && row->figures.timesKnown;
                        std::vector<SurvivalTime>& own = times.emplace_back();
                        // A success is an event at its first successful attempt, a failure is
                        // censored at the attempts it made. With a budget of 1000, a success at
                        // 120 gives {120, true} and a failure without a recorded count gives
                        // {1000, false}. The 0 for an unknown first success does not reach the
                        // log-rank test, as timesKnown is false then.
                        for (const SeedSuccess& seed : row->outcomes)
                            own.push_back(
                                seed.success
                                    ? SurvivalTime{static_cast<double>(
                                                       seed.firstSuccess.value_or(0)),
                                                   true}
                                    : SurvivalTime{static_cast<double>(seed.spent.value_or(budget)),
                                                   false});
                    }
                    if (test.sizes.size() >= 2) {
                        test.success = chiSquareTest(test.counts);
                        if (timesKnown) test.logRank = logRankTest(times);
                    }
                    // Stored even when fewer than two sizes had seeds, with both results empty, so
                    // that the output says why nothing was tested.
                    tests.push_back(std::move(test));
                }
    }
    return tests;
}

std::string sizeAnswerText(const VariantComparison& comparison, const SizeComparison& test) {
    std::string text = "sizes " + sizesText(test.sizes);
    if (comparison.variants.size() > 1) text += " of " + comparison.variants[test.variant].name;
    text += ", score at most " + numberText(test.target) + " within " +
            std::to_string(test.budget) + " attempts: ";
    // Checked before test.success, which is empty in this case too and would give the wrong
    // reason.
    if (test.sizes.size() < 2) return text + "fewer than two of the sizes were run";
    if (!test.success)
        return text + "nothing to test (no size has a success, or every seed is one)";
    // Strict comparisons keep the first of equal rates, which is the smaller size: for 3/10, 5/10
    // and 5/10 the most is the second size and the fewest the first.
    std::size_t most = 0, fewest = 0;
    for (std::size_t i = 1; i < test.counts.size(); ++i) {
        if (test.counts[i].rate() > test.counts[most].rate()) most = i;
        if (test.counts[i].rate() < test.counts[fewest].rate()) fewest = i;
    }
    char statistic[32];
    (void)std::snprintf(statistic, sizeof statistic, "%.3g", test.success->statistic);
    const std::string tests = "chi-square " + std::string(statistic) + " with " +
                              std::to_string(test.success->degrees) +
                              (test.success->degrees == 1 ? " degree" : " degrees") +
                              " of freedom, p = " + pText(test.success->p) +
                              (test.logRank ? "; log-rank p = " + pText(test.logRank->p) : "");
    // Either test is enough. The log-rank test also sees when seeds succeed, so it can tell sizes
    // apart whose success counts are alike: p = 0.30 by chi-square and 0.01 by log-rank still
    // reads as a difference.
    if (test.success->p < LEVEL || (test.logRank && test.logRank->p < LEVEL))
        return text + "the sizes differ (" + tests + "): most successes at size " +
               std::to_string(test.sizes[most]) + " (" + countText(test.counts[most]) +
               "), fewest at size " + std::to_string(test.sizes[fewest]) + " (" +
               countText(test.counts[fewest]) + ")";
    return text + "no difference between the sizes shown (" + tests + ")";
}

std::string sizeComparisonTable(const VariantComparison& comparison,
                                const std::vector<SizeComparison>& tests) {
    std::string text;
    for (const SizeComparison& test : tests) {
        text += "stage sizes compared";
        if (comparison.variants.size() > 1)
            text += " (" + comparison.variants[test.variant].name + ")";
        text += ": score at most " + numberText(test.target) + " within " +
                std::to_string(test.budget) + " attempts\n ";
        // Appended piece by piece: g++ 12 warns (-Wrestrict, a false alarm)
        // on the inlined concatenation.
        for (std::size_t i = 0; i < test.sizes.size(); ++i) {
            // The heading ends with a newline and one space, so this space indents the first count
            // by two.
            text += i > 0 ? ", " : " ";
            text += std::to_string(test.sizes[i]);
            text += ": ";
            text += countText(test.counts[i]);
        }
        text += '\n';
        text += sizeAnswerText(comparison, test);
        text += '\n';
    }
    return text;
}

std::string sizeComparisonJsonl(const VariantComparison& comparison,
                                const std::vector<SizeComparison>& tests) {
    std::string text;
    for (const SizeComparison& test : tests) {
        // ordered_json keeps keys in the order they are added, so the order of the statements
        // below is the order of the fields in the record.
        nlohmann::ordered_json json = recordJson("size_comparison");
        if (comparison.variants.size() > 1)
            json["variant"] = comparison.variants[test.variant].name;
        json["target"] = test.target;
        json["budget"] = test.budget;
        json["stages"] = test.sizes;
        // Both arrays run parallel to "stages": entry i of each belongs to size i.
        nlohmann::ordered_json successes = nlohmann::ordered_json::array();
        nlohmann::ordered_json seeds = nlohmann::ordered_json::array();
        for (const Count& count : test.counts) {
            successes.push_back(count.successes);
            seeds.push_back(count.trials);
        }
        json["successes"] = successes;
        json["success_seeds"] = seeds;
        // The keys of a test that was not made are left out rather than written as null, so a
        // reader has to check that they exist.
        if (test.success) {
            json["chi_square"] = test.success->statistic;
            json["chi_square_degrees"] = test.success->degrees;
            json["chi_square_p"] = test.success->p;
        }
        if (test.logRank) {
            json["logrank"] = test.logRank->statistic;
            json["logrank_p"] = test.logRank->p;
        }
        json["answer"] = sizeAnswerText(comparison, test);
        text += jsonLine(json) + '\n';
    }
    return text;
}

} // namespace tolvane
