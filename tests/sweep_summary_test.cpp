// The summary of a sweep's results: its figures, and that it depends on the
// seeds' results only.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/version.hpp"
#include "records/sweep_file.hpp"
#include "support/failure_text.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"
#include "sweep/sweep.hpp"
#include "sweep/sweep_summary.hpp"
#include "sweep/variants.hpp"

namespace {

using tolvane_test::readFile;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

// A results file made by hand at `path`: per seed, one line per stage with the
// given scores, and the sweep's settings record beside it.
void writeResults(const std::string& path,
                  const std::vector<std::pair<std::uint32_t, std::vector<float>>>& seeds,
                  int stages, const std::string& version = tolvane::version()) {
    // Only these two settings leave their defaults, so two files made here differ in settings only
    // if their stage counts do. The 200 attempts come back as the budget column of the CSV.
    tolvane::ExperimentSettings settings;
    settings.stages = stages;
    settings.attemptsPerStage = 200;
    // The header comes from the program's own writer, so it follows the real format. Its seed list
    // spans all 32-bit seeds, which lets a test pick any seed for its results.
    nlohmann::ordered_json header =
        nlohmann::ordered_json::parse(tolvane::sweepHeaderLine(tolvane::SweepHeader{
            version, settings, *tolvane::SeedList::parse("0-4294967295"), tolvane::Shard{}}));
    // Set again in the JSON so that the file carries the given version whatever sweepHeaderLine()
    // writes for it.
    header["version"] = version;
    writeFile(tolvane::sweepSettingsPath(path), header.dump() + "\n");
    // Each seed needs at least `stages` scores, as the index is not checked. Stage sizes run 5,
    // 10, 15, and attempts grow with the seed (seed 4 gets 140), so a mean of attempts can be
    // traced back to the seeds behind it.
    std::string text;
    for (const auto& [seed, scores] : seeds)
        for (int i = 0; i < stages; ++i)
            text += nlohmann::ordered_json{{"record", "stage"},
                                           {"seed", seed},
                                           {"stage", (i + 1) * 5},
                                           {"score", scores[static_cast<std::size_t>(i)]},
                                           {"attempt", 3},
                                           {"improvements", 2},
                                           {"attempts", 100 + 10 * seed},
                                           {"instructions", nlohmann::ordered_json::array()},
                                           {"listing",
                                            "program of seed " + std::to_string(seed) + "\n"},
                                           {"seconds", 0.25 * seed}}
                        .dump() +
                    "\n";
    writeFile(path, text);
}

// Leaves the rest of the question at its defaults, so tests vary only the thresholds.
tolvane::SummaryQuestion below(std::vector<double> thresholds) {
    tolvane::SummaryQuestion question;
    question.thresholds = std::move(thresholds);
    return question;
}

// readSweepFile() fills its second argument and returns the failure, if there is one. An empty
// failure text therefore means success; a failed read is recorded and the caller still gets the
// file as far as it was filled.
tolvane::SweepFile readBack(const std::string& path) {
    tolvane::SweepFile file;
    EXPECT_EQ(tolvane_test::failureText(tolvane::readSweepFile(path, file)), "");
    return file;
}

TEST(SweepSummaryTest, FiguresPerStage) {
    TempFolder folder;
    // The seeds are out of order on purpose, and each pair of scores is for stage 5 and then stage
    // 10. Two seeds score 0 at either stage, so the best seed is decided by a tie.
    writeResults(folder.file("a.jsonl"),
                 {{4, {0.0f, 7.5f}},
                  {1, {3.0f, 0.0f}},
                  {9, {10.0f, 0.0f}},
                  {2, {0.0f, 91.0f}},
                  {5, {1.0f, 0.5f}}},
                 2);
    const auto summarized =
        tolvane::summarizeSweep({readBack(folder.file("a.jsonl"))}, below({1.0, 10.0}));
    ASSERT_EQ(tolvane_test::failureText(summarized), "");
    const tolvane::SweepSummary& summary = *summarized;
    ASSERT_EQ(summary.stages.size(), 2u);
    const tolvane::StageSpread& five = summary.stages[0];
    // Scores 0, 0, 1, 3, 10.
    EXPECT_EQ(five.stageSize, 5);
    EXPECT_EQ(five.seeds, 5u);
    EXPECT_EQ(five.min, 0.0f);
    // With five scores the quartiles fall on the second and fourth in sorted order, 0 and 3, so no
    // value between two scores is needed.
    EXPECT_EQ(five.lowerQuartile, 0.0);
    EXPECT_EQ(five.median, 1.0);
    EXPECT_EQ(five.upperQuartile, 3.0);
    EXPECT_DOUBLE_EQ(five.mean, 14.0 / 5);
    EXPECT_EQ(five.max, 10.0f);
    EXPECT_DOUBLE_EQ(five.exactShare, 0.4);
    // The score 1 does not count as below 1, which leaves 2 of 5; the score 10 does not count as
    // below 10, which leaves 4 of 5.
    EXPECT_EQ(five.belowShare, (std::vector<double>{0.4, 0.8})); // strictly below
    EXPECT_EQ(five.bestSeed, 2u); // the lowest of the seeds scoring 0
    EXPECT_EQ(summary.best[0].seed, 2u);
    EXPECT_EQ(summary.best[0].listing, "program of seed 2\n");
    const tolvane::StageSpread& ten = summary.stages[1];
    // Scores 0, 0, 0.5, 7.5, 91.
    EXPECT_EQ(ten.median, 0.5);
    // Seeds 1 and 9 both score 0 here, and the lower number wins.
    EXPECT_EQ(ten.bestSeed, 1u);
    EXPECT_DOUBLE_EQ(ten.exactShare, 0.4);
    // Attempts are 100 + 10 * seed, listed in the order the seeds were written: 4, 1, 9, 2, 5.
    // They add up to 710, so the mean is 142, the same as in the stage 5 row below.
    EXPECT_DOUBLE_EQ(ten.meanAttempts, (140 + 110 + 190 + 120 + 150) / 5.0);

    // Heading and first row are matched as one string, so a change to a column's width, order or
    // number of decimals fails here.
    const std::string table = tolvane::summaryTable(summary);
    EXPECT_NE(
        table.find("stage  seeds       min    median       mean        max  exact  below 1  "
                   "below 10  attempts  best seed\n"
                   "    5      5  0.000000  1.000000   2.800000  10.000000  40.0%    40.0%     "
                   "80.0%     142.0          2\n"),
        std::string::npos)
        << table;
    EXPECT_NE(table.find("stage 10: best seed 1, score 0.000000\nprogram of seed 1\n"),
              std::string::npos)
        << table;
    // These records keep no improvements: success is known, running times are not.
    const std::string csv = tolvane::summaryCsv(summary);
    // Records end in CRLF while the listing inside a quoted field has a bare newline. Searching
    // for CRLF thus finds the true end of a record; the 2 added keeps the terminator in the piece.
    const std::size_t headEnd = csv.find("\r\n") + 2;
    EXPECT_EQ(csv.substr(0, headEnd),
              "stage,seeds,min,lower_quartile,median,upper_quartile,mean,max,exact_share,"
              "below_1_share,below_10_share,mean_attempts,target,budget,successes,success_seeds,"
              "success_rate,"
              "success_low,success_high,expected_running_time,first_success_lower_quartile,"
              "first_success_median,first_success_upper_quartile,effort,effort_attempt,"
              "effort_runs,expected_running_time_low,expected_running_time_high,effort_low,"
              "effort_high,first_success_median_low,first_success_median_high,best_seed,"
              "best_score,best_listing\r\n");
    const std::string row = csv.substr(headEnd, csv.find("\r\n", headEnd) + 2 - headEnd);
    // rfind() with position 0 can match only at the start, so this tests a prefix. It ends with
    // target 0, budget 200, 2 successes among 5 seeds, rate 0.4 and the first digits of the lower
    // bound, whose exact value is left open.
    EXPECT_EQ(row.rfind("5,5,0,0,1,3,2.8,10,0.4,0.4,0.8,142,0,200,2,5,0.4,0.", 0), 0u) << row;
    // Unknown figures are written as empty fields, not as zeros: the eight commas enclose the
    // seven empty columns just before best_seed. The listing is quoted because it contains a
    // newline.
    EXPECT_NE(row.find(",,,,,,,,2,0,\"program of seed 2\n\"\r\n"), std::string::npos) << row;
    EXPECT_NE(table.find("running times and effort are not known"), std::string::npos);
}

TEST(SweepSummaryTest, SameSummaryWhateverTheSplitAndOrderOfFilesAndRecords) {
    TempFolder folder;
    std::vector<std::pair<std::uint32_t, std::vector<float>>> seeds;
    // The fixed start value makes a failure repeatable. Other standard libraries may draw other
    // scores, which does no harm, since the expected text is computed from the same scores.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> score(0, 40);
    // Quarter steps are exact in a float. The third stage has only the scores 0, 1 and 2 for
    // thirty seeds, so ties are certain and the outcome must not depend on which tied seed is read
    // first.
    for (std::uint32_t seed = 0; seed < 30; ++seed)
        seeds.push_back({seed,
                         {static_cast<float>(score(random)) / 4, static_cast<float>(score(random)),
                          static_cast<float>(score(random) % 3)}});
    writeResults(folder.file("whole.jsonl"), seeds, 3);
    const auto whole =
        tolvane::summarizeSweep({readBack(folder.file("whole.jsonl"))}, below({1, 5}));
    ASSERT_EQ(tolvane_test::failureText(whole), "");
    // CSV and table are joined so that one comparison covers both, down to the byte.
    const std::string expected = tolvane::summaryCsv(*whole) + tolvane::summaryTable(*whole);

    for (int trial = 0; trial < 5; ++trial) {
        // Each trial shuffles the order left by the one before, so both the split into files and
        // the order within each file change.
        std::shuffle(seeds.begin(), seeds.end(), random);
        std::vector<tolvane::SweepFile> files;
        for (std::size_t k = 0; k < 3; ++k) {
            // Ten seeds per file: k = 1 takes positions 10 to 19. The casts are there because
            // iterator offsets are signed.
            const std::vector<std::pair<std::uint32_t, std::vector<float>>> part(
                seeds.begin() + static_cast<long>(k * 10),
                seeds.begin() + static_cast<long>(k * 10 + 10));
            const std::string path = folder.file("part" + std::to_string(k));
            // Shards made by builds of other commits of this release merge.
            const std::string release = tolvane::releaseOf(tolvane::version());
            const std::string versions[] = {tolvane::version(), release + "+0123456789ab",
                                            release + "+ba9876543210.dirty"};
            // The three paths are the same in every trial, so a trial has to read its files and
            // finish its summary before the next one writes them again.
            writeResults(path, part, 3, versions[k]);
            files.push_back(readBack(path));
        }
        std::reverse(files.begin(), files.end());
        // The thresholds are given as 5, 1 here and as 1, 5 above. Equal output therefore also
        // requires that their order has no effect on the columns.
        const auto parts = tolvane::summarizeSweep(files, below({5, 1}));
        ASSERT_EQ(tolvane_test::failureText(parts), "");
        EXPECT_EQ(tolvane::summaryCsv(*parts) + tolvane::summaryTable(*parts), expected);
    }
}

TEST(SweepSummaryTest, RefusesSeedsTwiceAndOtherExperiments) {
    TempFolder folder;
    // Files a and b share seed 2 with different scores, c has a second stage, and d and e carry
    // another release, without and with a build suffix. Each pair below thus has one reason to be
    // refused.
    writeResults(folder.file("a"), {{1, {1}}, {2, {2}}}, 1);
    writeResults(folder.file("b"), {{3, {1}}, {2, {5}}}, 1);
    writeResults(folder.file("c"), {{7, {1, 1}}}, 2);
    writeResults(folder.file("d"), {{8, {1}}}, 1, "0.9.0");
    writeResults(folder.file("e"), {{9, {1}}}, 1, "0.9.0+0123456789ab");
    struct Case {
        std::vector<std::string> names;
        std::string said;
    };
    // The same file given twice is caught as a repeated seed, starting with seed 1. The pair e, a
    // shows that a message names the releases in the order of the files.
    const Case cases[] = {
        {{"a", "b"}, "seed 2 is in '" + folder.file("a") + "' and in '" + folder.file("b") + "'"},
        {{"a", "a"}, "seed 1 is in"},
        {{"a", "c"}, "not of the same experiment: setting 'stages' is 1 and 2"},
        {{"a", "d"},
         "made by release \"" + tolvane::releaseOf(tolvane::version()) + "\" (version \"" +
             tolvane::version() + "\") and by release \"0.9.0\" (version \"0.9.0\")"},
        {{"e", "a"}, "made by release \"0.9.0\" (version \"0.9.0+0123456789ab\") and by release"},
    };
    for (const Case& c : cases) {
        std::vector<tolvane::SweepFile> files;
        for (const std::string& name : c.names)
            files.push_back(readBack(folder.file(name)));
        const auto summarized = tolvane::summarizeSweep(files, {});
        // Fatal, because failure() is read next and there is none to read after a success.
        ASSERT_FALSE(summarized);
        EXPECT_NE(summarized.failure().message.find(c.said), std::string::npos)
            << summarized.failure().message;
        EXPECT_EQ(summarized.failure().status, tolvane::USAGE_FAILURE);
    }
}

TEST(SweepSummaryTest, SameExperimentIsOneReleaseAndFileFormat) {
    tolvane::SweepHeader a{"2.0.1+0123456789ab", {}, *tolvane::SeedList::parse("0-9"), {}};
    tolvane::SweepHeader b = a;
    // Only the part before the plus sign counts, so another commit or a dirty build of 2.0.1 still
    // matches.
    b.version = "2.0.1+ba9876543210.dirty";
    EXPECT_EQ(tolvane_test::failureText(tolvane::checkSameExperiment(a, b)), "");
    b.version = "2.0.1";
    EXPECT_EQ(tolvane_test::failureText(tolvane::checkSameExperiment(a, b)), "");
    // 2.0.10 begins with the characters of 2.0.1, so this fails if releases are compared as
    // prefixes and not as a whole.
    b.version = "2.0.10+0123456789ab";
    EXPECT_NE(tolvane_test::failureText(tolvane::checkSameExperiment(a, b)), "");
    // Copying a again makes the versions equal, which leaves the file format as the only
    // difference.
    b = a;
    a.formatVersion = 1;
    b.formatVersion = 2;
    const auto other = tolvane::checkSameExperiment(a, b);
    // checkSameExperiment() returns something only when the two differ, so true means failure
    // here, the reverse of the results of summarizeSweep().
    ASSERT_TRUE(other);
    EXPECT_EQ(other->message, "files of format version 1 and 2");
}

TEST(SweepSummaryTest, VariantsBySettingsTakeBuildsOfOneReleaseAsOne) {
    TempFolder folder;
    const std::string release = tolvane::releaseOf(tolvane::version());
    writeResults(folder.file("a"), {{1, {1}}}, 1);
    writeResults(folder.file("b"), {{2, {1}}}, 1, release + "+0123456789ab.dirty");
    writeResults(folder.file("c"), {{3, {1}}}, 1, "0.9.0+0123456789ab");
    std::vector<tolvane::SweepFile> files;
    std::vector<tolvane::LabelledFile> given;
    // Both vectors are filled in step, as a variant lists its files by position: 0 and 1 stand for
    // a and b, 2 for c. The empty label leaves the naming to groupVariants(), which names a
    // variant after the setting that differs.
    for (const char* name : {"a", "b", "c"}) {
        files.push_back(readBack(folder.file(name)));
        given.push_back({"", folder.file(name)});
    }
    const auto variants = tolvane::groupVariants(given, files);
    ASSERT_EQ(tolvane_test::failureText(variants), "");
    ASSERT_EQ(variants->size(), 2u);
    EXPECT_EQ((*variants)[0].name, "release=" + release);
    EXPECT_EQ((*variants)[0].files, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ((*variants)[1].name, "release=0.9.0");
    EXPECT_EQ((*variants)[1].files, (std::vector<std::size_t>{2}));
}

TEST(SweepSummaryTest, ReadsThresholdsAndBudgetsAsOneListSyntax) {
    // The range 0..2 expands to 0, 1, 2; the repeated 1 is kept once and the result is sorted. The
    // comma at the end is accepted, unlike in a seed list.
    const auto thresholds = tolvane::parseThresholds("10,1,0.5,1,0..2,");
    ASSERT_TRUE(thresholds) << thresholds.failure().message;
    EXPECT_EQ(*thresholds, (std::vector<double>{0, 0.5, 1, 2, 10}));
    // Budgets are whole numbers, so 10..12 gives 10, 11, 12, and the second 10 adds nothing.
    const auto budgets = tolvane::parseBudgets("1000,10..12,10");
    ASSERT_TRUE(budgets) << budgets.failure().message;
    EXPECT_EQ(*budgets, (std::vector<std::int64_t>{10, 11, 12, 1000}));
    struct Bad {
        const char* text;
        const char* said;
    };
    // An empty item between two commas is refused although one after the last comma is not. For a
    // bad range the message names the offending end, '-2', and not the whole item.
    for (const Bad& c : std::vector<Bad>{{"", "an empty list"},
                                         {"-1", "'-1' is not a score threshold"},
                                         {"-2..3", "'-2' is not a score threshold"},
                                         {"x", "'x' is no number"},
                                         {"1e3", "'1e3' is no number"},
                                         {"inf", "'inf' is no number"},
                                         {"nan", "'nan' is no number"},
                                         {"1,,2", "'' is no number"},
                                         {"3..1", "runs backwards"}}) {
        const auto read = tolvane::parseThresholds(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.failure().message.find(c.said), std::string::npos) << read.failure().message;
    }
    // 2147483648 is one above the largest signed 32-bit number and is refused even though budgets
    // are returned as 64-bit values. The range 0..3 fails at its lower end, since a budget starts
    // at 1.
    for (const Bad& c : std::vector<Bad>{{"0", "'0' is not a budget"},
                                         {"1.5", "'1.5' is not a budget"},
                                         {"2147483648", "'2147483648' is not a budget"},
                                         {"0..3", "'0' is not a budget"}}) {
        const auto read = tolvane::parseBudgets(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.failure().message.find(c.said), std::string::npos) << read.failure().message;
    }
}

} // namespace
