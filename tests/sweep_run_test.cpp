// Sweeps in the library: one seed runs as the solo experiment does, records
// read back exactly, and neither --jobs, shards nor a resumed cut change the
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "experiment/run_experiment.hpp"
#include "experiment/version.hpp"
#include "records/record_json.hpp"
#include "records/sweep_file.hpp"
#include "results/listing_reader.hpp"
#include "study/statistics.hpp"
#include "support/failure_text.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"
#include "sweep/sweep.hpp"
#include "sweep/sweep_study.hpp"

namespace {

using tolvane::ExperimentSettings;
using tolvane::SweepSettings;
using tolvane_test::readFile;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

// Many expected values below rest on these numbers: three records per seed (36 for twelve seeds, 6
// for two), and messages such as "2000 and 2001" or "outside 1 to 2000". Changing either value
// means changing those too.
ExperimentSettings smallExperiment() {
    ExperimentSettings settings;
    settings.attemptsPerStage = 2000;
    settings.stages = 3;
    return settings;
}

// The seed text must parse, since value() is taken unchecked. Ranges include both ends, so
// "3-7,100" is six seeds. Jobs, shard, resume and the reports folder stay at their defaults, which
// the tests change on the returned settings.
SweepSettings sweepOf(const ExperimentSettings& experiment, const std::string& seeds,
                      const std::string& out) {
    SweepSettings settings;
    settings.experiment = experiment;
    settings.seeds = tolvane::SeedList::parse(seeds).value();
    settings.outPath = out;
    return settings;
}

tolvane::SweepResult sweep(const SweepSettings& settings) {
    return tolvane::runSweep(settings, nullptr);
}

// The records of a results file without their timings, sorted by seed and
// stage: what must not depend on threads, shards or interruptions.
std::vector<std::string> resultsOf(const std::string& text) {
    // Takes the text of one results file or of several joined end to end. Each line must be whole
    // JSON, because parse throws on a cut one. Duplicates are kept, so comparing two of these
    // lists also finds a seed that was written twice or left out.
    std::vector<std::string> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
        if (record["record"] != "stage") continue;
        // The time a stage took differs from run to run, so two equal sweeps would never compare
        // equal with it.
        record.erase("seconds");
        records.push_back(record.dump());
    }
    // Sorting by the parsed numbers puts seed 2 before seed 10, which the order of the texts would
    // not promise. Sweeps with several jobs may write their seeds in another order, so both sides
    // of a comparison are brought into this one.
    std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
        const auto ja = nlohmann::json::parse(a);
        const auto jb = nlohmann::json::parse(b);
        return std::make_pair(ja["seed"].get<std::uint32_t>(), ja["stage"].get<int>()) <
               std::make_pair(jb["seed"].get<std::uint32_t>(), jb["stage"].get<int>());
    });
    return records;
}

// Runs the experiment outside the sweep code to get the reference the sweeps are held to. Callers
// remove the file at `path` before using the same path again, so that the text returned is that of
// one run only. The full result is copied out only when `result` is given.
std::string soloReport(const ExperimentSettings& settings, std::uint32_t seed,
                       const std::string& path, tolvane::ExperimentResult* result = nullptr) {
    tolvane::RunOptions options;
    options.seed = seed;
    options.reportPath = path;
    const tolvane::ExperimentResult done = tolvane::runExperiment(settings, options);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns a string.
    EXPECT_EQ(tolvane_test::failureText(done.failure), "");
    if (result != nullptr) *result = done;
    return readFile(path);
}

// The first two lines of every entry of stage `size` in `report`.
std::string stageEntryHeads(const std::string& report, int size) {
    // The opening bracket is part of the search text, so a match ends just before the attempt
    // number. The stage size stands between spaces, so size 5 does not match inside the head of
    // size 15.
    const std::string head = "======= " + std::to_string(size) + " Instrucciones ======= [";
    std::string heads;
    // Each search starts one character past the last match, so the same head is not found again
    // and the loop ends when none is left.
    for (std::size_t at = report.find(head); at != std::string::npos;
         at = report.find(head, at + 1)) {
        // The inner find gives the end of the head line, the outer one the end of the score line
        // after it. The final + 1 keeps that second newline in the copied part.
        const std::size_t end = report.find('\n', report.find('\n', at) + 1) + 1;
        heads += report.substr(at, end - at);
    }
    return heads;
}

TEST(SweepRunTest, OneSeedRunsAndReportsExactlyAsTheSoloExperiment) {
    TempFolder folder;
    // Four shapes of experiment: the small default, another pair of series with a step limit of
    // 20, a stage without any improvement, and a single stage. Each has its own runner, as the
    // runner is built from the experiment and its series.
    std::vector<ExperimentSettings> experiments(4, smallExperiment());
    experiments[1].inputSeries = "0,1,2,3,";
    experiments[1].outputSeries = "1,3,5,7,";
    experiments[1].stepLimit = 20;
    experiments[2].attemptsPerStage = 1; // no attempt improves on the first program
    experiments[3].stages = 1;
    for (const ExperimentSettings& experiment : experiments) {
        const tolvane::TargetSeries series = tolvane::parseTargetSeries(experiment);
        // One runner serves all three seeds in turn, as in a sweep, so anything left over from one
        // seed would show as a difference in the next one's report or records.
        tolvane::SeedRunner runner(experiment, series);
        // 0 and 4294967295 are the two ends of the 32-bit seed range; 42 is an ordinary value
        // between them.
        for (std::uint32_t seed : {0U, 42U, 4294967295U}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " +
                         std::to_string(experiment.attemptsPerStage) + " attempts");
            tolvane::ExperimentResult solo;
            const std::string expected =
                soloReport(experiment, seed, folder.file("solo.txt"), &solo);
            // The runner writes its records through a bare pointer, so the array must already have
            // one element for each stage of the experiment.
            std::vector<tolvane::StageRecord> records(static_cast<std::size_t>(experiment.stages));
            const auto end = runner.run(seed, folder.file("sweep.txt"), records.data());
            // The failure is checked first because `*end` on the next line may be read only when
            // the run did not fail.
            ASSERT_EQ(tolvane_test::failureText(end), "");
            ASSERT_EQ(*end, tolvane::SeedRunner::End::Done);
            EXPECT_EQ(readFile(folder.file("sweep.txt")), expected);
            for (std::size_t i = 0; i < records.size(); ++i) {
                const tolvane::StageOutcome& got = records[i].outcome;
                const tolvane::StageOutcome& want = solo.stages[i];
                EXPECT_EQ(got.stageSize, want.stageSize);
                EXPECT_EQ(got.bestScore, want.bestScore);
                EXPECT_EQ(got.bestAttempt, want.bestAttempt);
                EXPECT_EQ(got.improvements, want.improvements);
                EXPECT_EQ(got.attempts, experiment.attemptsPerStage);
                // The trajectory is the stage's entries: attempt and score.
                std::string entries;
                for (const tolvane::Improvement& step : records[i].trajectory) {
                    // The longest float printed with "%f" has 39 digits before the point and 6
                    // after it. With the sign, the point and the ending zero that is 48
                    // characters, so 64 are enough.
                    char score[64];
                    (void)std::snprintf(score, sizeof score, "%f", step.score);
                    // The entry is rebuilt byte for byte as the report prints it. The report holds
                    // the accented letter as the single byte F3, not as UTF-8, so the escape must
                    // stay as it is.
                    entries += "======= " + std::to_string(got.stageSize) +
                               " Instrucciones ======= [" + std::to_string(step.attempt) +
                               "]\nAproximaci\xF3n: [" + score + "]\n";
                }
                // The heads are picked out of the solo report, not the runner's own, so the
                // trajectory is checked against the independent run. For a stage with no
                // improvement both sides are empty.
                EXPECT_EQ(entries, stageEntryHeads(expected, got.stageSize));
                EXPECT_EQ(records[i].trajectory.size(), static_cast<std::size_t>(got.improvements));
                // The best's listing is the one its entry printed.
                if (got.bestAttempt > 0) {
                    // Attempts count from 1, so a best attempt of 0 means that no attempt improved
                    // on the stage's first program. The report then has no entry to look for, and
                    // this part is skipped.
                    const std::string entryStart = "======= " + std::to_string(got.stageSize) +
                                                   " Instrucciones ======= [" +
                                                   std::to_string(got.bestAttempt) + "]\n";
                    const std::size_t at = expected.find(entryStart);
                    ASSERT_NE(at, std::string::npos);
                    // `at + entryStart.size()` is the start of the score line. The listing begins
                    // after that line's newline.
                    const std::size_t listingAt = expected.find('\n', at + entryStart.size()) + 1;
                    const std::string& listing = records[i].listing;
                    // Only as many characters as the listing has are compared, since the report
                    // goes on after it with further text.
                    EXPECT_EQ(expected.compare(listingAt, listing.size(), listing), 0);
                }
                // A listing holds two semicolons more than it has instructions, so 7 semicolons go
                // with 5 instructions. The check stands outside the condition above because a
                // stage without improvement must have a listing too. The cast is there because
                // std::count returns a signed number.
                EXPECT_EQ(static_cast<std::ptrdiff_t>(records[i].instructions.size()),
                          std::count(records[i].listing.begin(), records[i].listing.end(), ';') -
                              2);
            }
            // Both reports go before the next seed, which uses the same two names. A file left
            // behind would gain a second run and the comparison would no longer be of one run with
            // one run.
            std::filesystem::remove(folder.file("solo.txt"));
            std::filesystem::remove(folder.file("sweep.txt"));
        }
    }
}

TEST(SweepRunTest, RecordsReadBackToTheSameResults) {
    TempFolder folder;
    const ExperimentSettings experiment = smallExperiment();
    // Two pieces, five seeds and then one, so the header must keep the seed text as it was given,
    // and the file must hold six seeds.
    SweepSettings settings = sweepOf(experiment, "3-7,100", folder.file("out.jsonl"));
    settings.jobs = 3;
    ASSERT_EQ(sweep(settings).exitCode(), 0);

    tolvane::SweepFile file;
    ASSERT_EQ(tolvane_test::failureText(tolvane::readSweepFile(folder.file("out.jsonl"), file)),
              "");
    // The settings record lies in a file of its own beside the results, which is why the results
    // file holds nothing but stage records.
    const nlohmann::ordered_json header =
        nlohmann::ordered_json::parse(readFile(tolvane::sweepSettingsPath(settings.outPath)));
    EXPECT_EQ(header["record"], "sweep");
    EXPECT_EQ(header["version"], std::string(tolvane::version()));
    EXPECT_EQ(header["seeds"], "3-7,100");
    // A sweep that is not split counts as shard 0 of 1, so the field is there in either case.
    EXPECT_EQ(header["shard"], "0/1");
    EXPECT_EQ(header["settings"], tolvane::settingsJson(experiment));
    // The reader's typed header is the same record.
    EXPECT_EQ(tolvane::sweepHeaderLine(file.header), header.dump() + "\n");
    // A tail line of 0 means that no unfinished seed ends the file. The length of the whole seeds
    // is then the length of the file.
    EXPECT_EQ(file.tailLine, 0);
    EXPECT_EQ(file.wholeLength, file.size);
    ASSERT_EQ(file.seeds.size(), 6u);

    // Read with every listing kept, each record is what the runner made:
    // outcome, trajectory bit for bit, and the listing the report prints.
    ASSERT_EQ(
        tolvane_test::failureText(tolvane::readSweepFile(
            folder.file("out.jsonl"), file, [](const tolvane::StageRecord&) { return true; })),
        "");
    const tolvane::TargetSeries series = tolvane::parseTargetSeries(experiment);
    tolvane::SeedRunner runner(experiment, series);
    std::vector<tolvane::StageRecord> records(3);
    // Guards the test itself: if every score were a whole number, the bit comparisons below would
    // say nothing about how fractions are written and read.
    std::size_t fractions = 0; // trajectory scores that are no whole numbers
    // The sweep ran on three jobs, and here one runner repeats the seeds in the order of the file.
    // Each is looked up by its own number, so the order in which the jobs finished does not
    // matter.
    for (const tolvane::SeedResult& seed : file.seeds) {
        const auto end = runner.run(seed.seed, "", records.data());
        ASSERT_EQ(tolvane_test::failureText(end), "");
        ASSERT_EQ(*end, tolvane::SeedRunner::End::Done);
        ASSERT_EQ(seed.stages.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("seed " + std::to_string(seed.seed) + ", stage " + std::to_string(i));
            const tolvane::StageRecord& read = seed.stages[i];
            const tolvane::StageRecord& ran = records[i];
            // Comparing the bytes is stricter than comparing the numbers: 0.0 and -0.0 are equal
            // as floats but differ in their sign bit.
            EXPECT_EQ(std::memcmp(&read.outcome.bestScore, &ran.outcome.bestScore, sizeof(float)),
                      0);
            EXPECT_EQ(read.outcome.stageSize, ran.outcome.stageSize);
            EXPECT_EQ(read.outcome.bestAttempt, ran.outcome.bestAttempt);
            EXPECT_EQ(read.outcome.improvements, ran.outcome.improvements);
            EXPECT_EQ(read.outcome.attempts, ran.outcome.attempts);
            ASSERT_EQ(read.trajectory.size(), ran.trajectory.size());
            for (std::size_t k = 0; k < ran.trajectory.size(); ++k) {
                EXPECT_EQ(read.trajectory[k].attempt, ran.trajectory[k].attempt);
                EXPECT_EQ(
                    std::memcmp(&read.trajectory[k].score, &ran.trajectory[k].score, sizeof(float)),
                    0)
                    << ran.trajectory[k].score;
                // The comparison adds 1 for a score with a fraction and 0 for a whole one: 91.5
                // differs from its truncated 91, while 163 does not differ from 163.
                fractions += ran.trajectory[k].score != std::trunc(ran.trajectory[k].score);
            }
            EXPECT_EQ(read.listing, ran.listing);
            // Every field of an instruction follows from the listing: the
            // reader of listings gives the runner's instructions back, the
            // input variable wherever the expression holds one.
            std::vector<std::string> lines;
            std::istringstream in(read.listing);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            // The views point into the strings of `lines`, so they are made only after the last
            // push_back. A growing vector moves its strings, and views taken earlier could be left
            // pointing at freed memory.
            const std::vector<std::string_view> views(lines.begin(), lines.end());
            const auto listed = tolvane::readListing(views);
            ASSERT_TRUE(listed) << listed.failure().message;
            ASSERT_EQ(listed->size(), ran.instructions.size());
            for (std::size_t k = 0; k < listed->size(); ++k) {
                const tolvane::Instruction& a = (*listed)[k];
                const tolvane::Instruction& b = ran.instructions[k];
                EXPECT_EQ(a.kind, b.kind);
                EXPECT_EQ(a.variable, b.variable);
                EXPECT_STREQ(a.expression, b.expression);
                // Without an x in the expression the listing text does not show which input
                // variable the instruction carries, so a difference there is no error of the
                // reader.
                if (std::strpbrk(b.expression, "xX") != nullptr) {
                    EXPECT_EQ(a.inputVariable, b.inputVariable);
                }
                // Comparison and jump target are compared only for instructions of kind 'I'. For
                // the other kinds the test makes no demand on these two fields.
                if (b.kind == 'I') {
                    EXPECT_EQ(a.comparison, b.comparison);
                    EXPECT_EQ(a.jumpTarget, b.jumpTarget);
                }
            }
        }
    }
    EXPECT_GT(fractions, 0u);
    // The file holds the program once, as its instruction texts.
    const std::string text = readFile(folder.file("out.jsonl"));
    // Cut at the first newline, because the file is a row of JSON values, one a line, and parsing
    // the whole text as one value would fail.
    const auto first = nlohmann::json::parse(text.substr(0, text.find('\n')));
    EXPECT_EQ(first["format_version"], 2);
    EXPECT_FALSE(first.contains("instructions"));
    ASSERT_TRUE(first["listing"].is_array());
    // The count is stored beside the array although it follows from it; the two must agree, and
    // the reader refuses a record where they do not.
    EXPECT_EQ(first["instruction_count"], first["listing"].size());
}

// A stage's first k attempts are a stage of k attempts: a sweep's records
// read at a smaller budget are those of the sweep run at that budget.
TEST(SweepRunTest, ASweepReadAtASmallerBudgetIsTheSweepOfThatBudget) {
    TempFolder folder;
    ExperimentSettings experiment = smallExperiment();
    // Ten and four times the budgets read below, so that later improvements have room to occur and
    // the cut of a trajectory has something to leave out.
    experiment.attemptsPerStage = 20000;
    ASSERT_EQ(sweep(sweepOf(experiment, "0-7", folder.file("big.jsonl"))).exitCode(), 0);
    // Keyed by seed and stage size, the pair that names a record within a sweep. `at` below throws
    // if the small sweep has a record that the big one lacks.
    std::map<std::pair<std::uint32_t, int>, nlohmann::ordered_json> big;
    for (const std::string& line : resultsOf(readFile(folder.file("big.jsonl")))) {
        const auto record = nlohmann::ordered_json::parse(line);
        big[{record["seed"].get<std::uint32_t>(), record["stage"].get<int>()}] = record;
    }
    tolvane::SweepFile bigFile;
    ASSERT_EQ(tolvane_test::failureText(tolvane::readSweepFile(folder.file("big.jsonl"), bigFile)),
              "");
    for (const std::int32_t budget : {2000, 5000}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        experiment.attemptsPerStage = budget;
        const std::string path = folder.file("at-" + std::to_string(budget) + ".jsonl");
        ASSERT_EQ(sweep(sweepOf(experiment, "0-7", path)).exitCode(), 0);
        std::size_t compared = 0;
        std::size_t sameProgram = 0;
        for (const std::string& line : resultsOf(readFile(path))) {
            const auto small = nlohmann::ordered_json::parse(line);
            const auto& whole =
                big.at({small["seed"].get<std::uint32_t>(), small["stage"].get<int>()});
            nlohmann::ordered_json prefix = nlohmann::ordered_json::array();
            // A pair is [attempt, score], in rising order of attempts, so the filter keeps a
            // beginning of the list. With improvements at attempts 3, 1800 and 4100, a budget of
            // 2000 keeps two pairs and one of 5000 keeps all three.
            for (const auto& pair : whole["trajectory"])
                if (pair[0].get<std::int32_t>() <= budget) prefix.push_back(pair);
            EXPECT_EQ(small["trajectory"], prefix) << line;
            EXPECT_EQ(small["attempts"], budget);
            // With no pair in the budget there is no last improvement to compare with, and back()
            // on an empty array is not allowed.
            if (!prefix.empty()) {
                EXPECT_EQ(small["attempt"], prefix.back()[0]);
                // The pair's score is the short form of the same float.
                EXPECT_EQ(static_cast<float>(small["score"].get<double>()),
                          static_cast<float>(prefix.back()[1].get<double>()));
            }
            EXPECT_EQ(small["improvements"], prefix.size());
            // The best program too, where the whole sweep's came by the budget.
            if (small["attempt"] == whole["attempt"]) {
                // A record holds only the listing of its final best. Equal attempt numbers mean
                // that the big sweep found nothing better after the budget, so only then are the
                // two listings of the same program.
                EXPECT_EQ(small["listing"], whole["listing"]);
                ++sameProgram;
            }
            ++compared;
        }
        // Eight seeds of three stages make 24 records. Without the count, a small sweep that wrote
        // too few would pass the loop unnoticed.
        EXPECT_EQ(compared, 8u * 3u);
        // At least one listing must really have been compared, or the condition above would have
        // skipped that check throughout.
        EXPECT_GT(sameProgram, 0u);
        // The reader's view of the whole sweep at that budget agrees.
        tolvane::SweepFile smallFile;
        ASSERT_EQ(tolvane_test::failureText(tolvane::readSweepFile(path, smallFile)), "");
        for (const tolvane::SeedResult& seed : smallFile.seeds) {
            // Looked up by seed number, so the test does not lean on both files holding their
            // seeds in the same order.
            const auto whole = std::find_if(bigFile.seeds.begin(), bigFile.seeds.end(),
                                            [&](const auto& s) { return s.seed == seed.seed; });
            ASSERT_NE(whole, bigFile.seeds.end());
            for (std::size_t i = 0; i < seed.stages.size(); ++i) {
                // The same question asked of the library: it works out score, attempt and
                // improvements at the budget from the big sweep's trajectory, and these must be
                // what the small sweep recorded as its own outcome.
                const auto at = tolvane::recordAt(whole->stages[i], budget);
                ASSERT_TRUE(at.has_value());
                EXPECT_EQ(at->score, seed.stages[i].outcome.bestScore);
                EXPECT_EQ(at->attempt, seed.stages[i].outcome.bestAttempt);
                EXPECT_EQ(at->improvements, seed.stages[i].outcome.improvements);
            }
        }
    }
}

// Files of older versions keep no trajectories: they read, and tell the
// stage only from their best's attempt to their last.
TEST(SweepRunTest, RecordsWithoutTrajectoriesReadForTheirOwnBudget) {
    TempFolder folder;
    SweepSettings settings = sweepOf(smallExperiment(), "0-3", folder.file("new.jsonl"));
    ASSERT_EQ(sweep(settings).exitCode(), 0);
    // Makes an old file out of a new one by taking the trajectory out of each record. The lines
    // keep their number and order, which lets the loops below use the same indexes `s` and `i` in
    // both files.
    std::string old;
    std::istringstream in(readFile(settings.outPath));
    for (std::string line; std::getline(in, line);) {
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
        record.erase("trajectory");
        old += record.dump() + "\n";
    }
    writeFile(folder.file("old.jsonl"), old);
    // The reader finds the settings record by name, with .sweep.json in place of .jsonl, so the
    // copy needs its own under the matching name.
    writeFile(folder.file("old.sweep.json"),
              readFile(tolvane::sweepSettingsPath(settings.outPath)));
    tolvane::SweepFile file;
    tolvane::SweepFile current;
    ASSERT_EQ(tolvane_test::failureText(tolvane::readSweepFile(folder.file("old.jsonl"), file)),
              "");
    ASSERT_EQ(tolvane_test::failureText(tolvane::readSweepFile(settings.outPath, current)), "");
    ASSERT_EQ(file.seeds.size(), 4u);
    for (std::size_t s = 0; s < file.seeds.size(); ++s)
        for (std::size_t i = 0; i < file.seeds[s].stages.size(); ++i) {
            const tolvane::StageRecord& record = file.seeds[s].stages[i];
            const tolvane::StageOutcome& stage = record.outcome;
            EXPECT_FALSE(record.hasTrajectory);
            EXPECT_TRUE(current.seeds[s].stages[i].hasTrajectory);
            // At its full number of attempts the stored best is the answer, and no trajectory is
            // needed for it.
            const auto own = tolvane::recordAt(record, stage.attempts);
            ASSERT_TRUE(own.has_value());
            EXPECT_EQ(own->score, stage.bestScore);
            // With the best at attempt 700, a budget of 699 ends before it. What was best by then
            // is not in the record, so there must be no answer rather than a wrong one. A best at
            // attempt 1 or 0 leaves no smaller budget to ask about.
            if (stage.bestAttempt > 1) {
                EXPECT_FALSE(tolvane::recordAt(record, stage.bestAttempt - 1));
            }
            // Past its attempts a record is of a stage that stopped: it ended as it is.
            const auto past = tolvane::recordAt(record, stage.attempts + 1);
            ASSERT_TRUE(past.has_value());
            EXPECT_EQ(past->score, stage.bestScore);
            // Success is known, its attempt is not.
            const auto success = tolvane::recordSuccess(record, stage.attempts, stage.bestScore);
            ASSERT_TRUE(success.has_value());
            EXPECT_TRUE(success->success);
            EXPECT_FALSE(success->firstSuccess.has_value());
            const auto withTimes =
                tolvane::recordSuccess(current.seeds[s].stages[i], stage.attempts, stage.bestScore);
            ASSERT_TRUE(withTimes && withTimes->firstSuccess);
            // The limit is reached at the best attempt at the latest, so the first success can't
            // come after it.
            EXPECT_LE(*withTimes->firstSuccess, stage.bestAttempt);
        }
}

TEST(SweepRunTest, JobsAndShardsGiveTheSameRecords) {
    TempFolder folder;
    const ExperimentSettings experiment = smallExperiment();
    SweepSettings one = sweepOf(experiment, "0-11", folder.file("one.jsonl"));
    ASSERT_EQ(sweep(one).exitCode(), 0);
    const std::vector<std::string> expected = resultsOf(readFile(one.outPath));
    // Twelve seeds of three stages. The check keeps the comparisons below from holding between two
    // empty or short lists.
    ASSERT_EQ(expected.size(), 36u);

    SweepSettings many = sweepOf(experiment, "0-11", folder.file("many.jsonl"));
    many.jobs = 5;
    ASSERT_EQ(sweep(many).exitCode(), 0);
    EXPECT_EQ(resultsOf(readFile(many.outPath)), expected);

    // The three files are simply joined. That works because they hold only stage records, and
    // `resultsOf` puts the seeds back in order.
    std::string shards;
    for (std::uint64_t k = 0; k < 3; ++k) {
        SweepSettings part = sweepOf(experiment, "0-11", folder.file("part" + std::to_string(k)));
        // Shard numbers start at 0, so the parts are 0, 1 and 2 of 3. Each part is given the full
        // seed list and picks its own share. Which seeds it takes is not checked, only that the
        // parts together have each record once.
        part.shard = {k, 3};
        part.jobs = 2;
        ASSERT_EQ(sweep(part).exitCode(), 0);
        shards += readFile(part.outPath);
    }
    EXPECT_EQ(resultsOf(shards), expected);
}

TEST(SweepRunTest, ResumeCompletesACutFileWithEverySeedOnce) {
    TempFolder folder;
    const ExperimentSettings experiment = smallExperiment();
    SweepSettings whole = sweepOf(experiment, "0-7", folder.file("whole.jsonl"));
    // With four jobs the seeds may stand in the file in any order, so a cut can leave any of them
    // unfinished and the resume can't go by the last seed number alone.
    whole.jobs = 4;
    ASSERT_EQ(sweep(whole).exitCode(), 0);
    const std::string full = readFile(whole.outPath);
    const std::vector<std::string> expected = resultsOf(full);

    // Cut before the first record, after whole seeds, inside a seed, inside a line.
    std::vector<std::size_t> cuts{0};
    std::size_t at = 0;
    for (int line = 1; line <= 8; ++line) {
        at = full.find('\n', at) + 1;
        cuts.push_back(at);      // after line `line` of the records
        // `at` is just past a newline, so going back 40 drops the newline and the last 39
        // characters of the line. This relies on records being longer than that.
        cuts.push_back(at - 40); // inside it
    }
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        SweepSettings resumed = sweepOf(experiment, "0-7", folder.file("cut.jsonl"));
        resumed.resume = true;
        resumed.jobs = 3;
        // The same name is used for each cut, and writing it anew wipes what the resume of the
        // round before had completed.
        writeFile(resumed.outPath, full.substr(0, cut));
        // A resume compares its settings with the record beside the results, so the cut file needs
        // one too. From the second round on a copy is already there, and copy_file would fail
        // without overwrite_existing.
        std::filesystem::copy_file(tolvane::sweepSettingsPath(whole.outPath),
                                   tolvane::sweepSettingsPath(resumed.outPath),
                                   std::filesystem::copy_options::overwrite_existing);
        const tolvane::SweepResult result = sweep(resumed);
        ASSERT_EQ(result.exitCode(), 0) << tolvane_test::failureText(result.failure);
        const std::string text = readFile(resumed.outPath);
        EXPECT_EQ(resultsOf(text), expected);
        EXPECT_EQ(result.ran + result.skipped, 8u);
        // Resuming a complete file runs nothing and changes nothing.
        const tolvane::SweepResult again = sweep(resumed);
        EXPECT_EQ(again.exitCode(), 0);
        EXPECT_EQ(again.ran, 0u);
        // The whole text is compared here, timings included, so a record that was run again would
        // show even with equal results.
        EXPECT_EQ(readFile(resumed.outPath), text);
    }
}

TEST(SweepRunTest, AStopSignalEndsTheSweepWithWholeSeedsThatAResumeCompletes) {
    TempFolder folder;
    ExperimentSettings experiment = smallExperiment();
    // More attempts than in the other tests make each seed slower, so that the signal has time to
    // arrive before all 16 are done.
    experiment.attemptsPerStage = 50000;
    SweepSettings whole = sweepOf(experiment, "0-15", folder.file("whole.jsonl"));
    whole.jobs = 4;
    ASSERT_EQ(sweep(whole).exitCode(), 0);

    // Stands in for a signal handler's flag: no real signal is raised. The sweep holds a pointer
    // to it while the other thread writes it, hence the atomic, and it must live longer than both.
    std::atomic<int> signal{0};
    SweepSettings stopped = whole;
    stopped.outPath = folder.file("stopped.jsonl");
    stopped.stopSignal = &signal;
    // The signal comes once the first seed is written, however fast seeds run.
    std::thread stopper([&] {
        // The time limit keeps a sweep that writes nothing from leaving this thread in the loop
        // for good. The signal is sent in that case too, and the checks below then report the
        // trouble.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            tolvane::SweepFile partial;
            // The file is read while the sweep is still writing it. A failure, for instance
            // because the file is not there yet, only means trying again in a millisecond.
            if (!tolvane::readSweepFile(stopped.outPath, partial) && !partial.seeds.empty()) break;
            if (std::chrono::steady_clock::now() > giveUp) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        signal.store(SIGINT);
    });
    const tolvane::SweepResult result = sweep(stopped);
    // Joined before any check, because an ASSERT that returned with the thread still joinable
    // would end the whole program.
    stopper.join();
    // The shell's convention for a program ended by a signal: 128 plus its number, which is 130
    // for SIGINT.
    EXPECT_EQ(result.exitCode(), 128 + SIGINT);
    EXPECT_NE(tolvane_test::failureText(result.failure).find("stopped by SIGINT after "),
              std::string::npos)
        << tolvane_test::failureText(result.failure);
    EXPECT_LT(result.ran, 16u);
    tolvane::SweepFile file;
    ASSERT_EQ(tolvane_test::failureText(tolvane::readSweepFile(stopped.outPath, file)), "");
    // The stop falls between seeds as far as the file is concerned: no tail, and as many whole
    // seeds as the sweep says it ran.
    EXPECT_EQ(file.tailLine, 0);
    EXPECT_EQ(file.seeds.size(), result.ran);

    // The settings still point at the flag, so it must be cleared or the resumed sweep would be
    // told to stop as well.
    signal.store(0);
    stopped.resume = true;
    ASSERT_EQ(sweep(stopped).exitCode(), 0);
    EXPECT_EQ(resultsOf(readFile(stopped.outPath)), resultsOf(readFile(whole.outPath)));
}

TEST(SweepRunTest, RefusesToMixSweepsInOneFile) {
    TempFolder folder;
    const ExperimentSettings experiment = smallExperiment();
    SweepSettings first = sweepOf(experiment, "0-2", folder.file("out.jsonl"));
    ASSERT_EQ(sweep(first).exitCode(), 0);
    // The bytes each refused sweep must leave as they are. All cases aim at this one file, so a
    // case that changed it would also spoil those after it.
    const std::string before = readFile(first.outPath);

    struct Case {
        std::string name;
        SweepSettings settings;
        std::string said;
    };
    std::vector<Case> cases;
    // The same settings again, without resume: even an equal sweep may not write to a file that is
    // already there. The other cases set resume, as otherwise they would be refused for this
    // reason and not for their own difference.
    cases.push_back({"exists", first, "exists; add --resume"});
    SweepSettings other = first;
    other.resume = true;
    other.experiment.attemptsPerStage = 2001;
    cases.push_back({"attempts", other, "setting 'attempts' is 2000 and 2001"});
    other = first;
    other.resume = true;
    other.experiment.outputSeries = "1,2,3,4,5,6,7,8,9,10,11,12,13,";
    cases.push_back({"series", other, "setting 'outputs'"});
    // The wanted seeds include all those in the file, and it is refused nonetheless: the seed text
    // must be the same, so a resume can't be used to extend a sweep.
    other = sweepOf(experiment, "0-3", first.outPath);
    other.resume = true;
    cases.push_back({"seeds", other, "--seeds 0-2, not 0-3"});
    other = first;
    other.resume = true;
    other.shard = {1, 2};
    cases.push_back({"shard", other, "--shard 0/1, not 1/2"});
    for (const Case& c : cases) {
        const tolvane::SweepResult result = sweep(c.settings);
        EXPECT_EQ(result.exitCode(), 2) << c.name;
        EXPECT_NE(tolvane_test::failureText(result.failure).find(c.said), std::string::npos)
            << c.name << ": " << tolvane_test::failureText(result.failure);
        EXPECT_EQ(readFile(first.outPath), before) << c.name;
    }
}

TEST(SweepRunTest, ReportsFolderHoldsEachSeedsSoloReport) {
    TempFolder folder;
    ExperimentSettings experiment = smallExperiment();
    // The reports folder is made before the sweep is given it.
    std::filesystem::create_directory(folder.file("reports"));
    SweepSettings settings = sweepOf(experiment, "5-9", folder.file("out.jsonl"));
    settings.reportsFolder = folder.file("reports");
    settings.jobs = 3;
    ASSERT_EQ(sweep(settings).exitCode(), 0);
    for (std::uint32_t seed = 5; seed <= 9; ++seed) {
        const std::string solo = soloReport(experiment, seed, folder.file("solo.txt"));
        EXPECT_EQ(readFile(folder.file("reports/seed-" + std::to_string(seed) + ".txt")), solo)
            << seed;
        std::filesystem::remove(folder.file("solo.txt"));
    }
    // A second sweep into the same folder would append a second run.
    SweepSettings again = sweepOf(experiment, "9-10", folder.file("again.jsonl"));
    // The seeds 9 and 10 overlap the first sweep in one seed. A single report already there is
    // enough to refuse the whole sweep.
    again.reportsFolder = settings.reportsFolder;
    const tolvane::SweepResult refused = sweep(again);
    EXPECT_EQ(refused.exitCode(), 2);
    EXPECT_NE(tolvane_test::failureText(refused.failure).find("seed-9.txt' exists"),
              std::string::npos)
        << tolvane_test::failureText(refused.failure);

    // A resumed sweep writes the report of an unfinished seed afresh: here
    // the last seed in the file loses its last stage record.
    const std::string out = readFile(settings.outPath);
    // The search starts before the closing newline, so it finds the end of the line before the
    // last. In "ab\ncd\n", six characters long, it starts at 4, finds the newline at 2, and the
    // last line begins at 3.
    const std::size_t lastLine = out.rfind('\n', out.size() - 2) + 1;
    // With three jobs the last seed in the file need not be 9, so its number is read from the
    // record.
    const auto unfinished =
        nlohmann::json::parse(out.substr(lastLine))["seed"].get<std::uint32_t>();
    writeFile(settings.outPath, out.substr(0, lastLine));
    const std::string unfinishedReport =
        folder.file("reports/seed-" + std::to_string(unfinished) + ".txt");
    // Leaves the report as a stop in the middle of the seed might: begun, but not complete. If the
    // resume appended to it, or kept it, the comparison with the solo report would fail.
    writeFile(unfinishedReport, readFile(unfinishedReport).substr(0, 700));
    settings.resume = true;
    const tolvane::SweepResult resumed = sweep(settings);
    ASSERT_EQ(resumed.exitCode(), 0) << tolvane_test::failureText(resumed.failure);
    // Only the seed that lost a record runs. The other four are kept, and their reports, though
    // already there, don't make the resumed sweep refuse.
    EXPECT_EQ(resumed.ran, 1u);
    EXPECT_EQ(readFile(unfinishedReport),
              soloReport(experiment, unfinished, folder.file("solo.txt")));
    EXPECT_EQ(resultsOf(readFile(settings.outPath)), resultsOf(out));
}

// A trajectory's score is written in its shortest form, which reads back to
// the same float through a double (as the reader and numpy.float32 read it):
// a whole number without a point, else the shortest decimal of the float,
// else, where that decimal's double rounds to the float beside it, the exact
// double.
TEST(SweepRunTest, ShortScoresReadBackToTheSameFloat) {
    const auto written = [](float score) { return tolvane::shortScoreText(score); };
    // Goes through a double on purpose, as the reader does. Rounding twice, first to double and
    // then to float, can end on another float than rounding once, and that is the case the exact
    // form is for.
    const auto readBack = [](const std::string& text) {
        return static_cast<float>(nlohmann::ordered_json::parse(text).get<double>());
    };
    // Copies the bits instead of converting the number, so a float can be named exactly where a
    // decimal in the source might be rounded.
    const auto fromBits = [](std::uint32_t bits) {
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    const auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    struct Case {
        float score;
        const char* text;
    };
    // The cases go from whole numbers, printed in full, over plain fractions to the ends of the
    // range. 1e-45 is the smallest positive float: its value is nearer 1.4e-45, but one digit is
    // enough to find it again. The last three show a float that needs the exact double, its
    // negative, and the float beside it, for which the short form will do.
    const Case cases[] = {
        {0.0f, "0"},
        {163.0f, "163"},
        {999999.0f, "999999"},
        {129999984.0f, "129999984"},
        {84.666664f, "84.666664"},
        {0.1f, "0.1"},
        {91.5f, "91.5"},
        {1.0e-45f, "1e-45"},
        {3.4028235e38f, "3.4028235e+38"},
        // The shortest decimal 7.038531e-26 reads as the double halfway to
        // the float above, so the exact double is written.
        {fromBits(0x15ae43fdU), "7.038530691851209e-26"},
        {fromBits(0x95ae43fdU), "-7.038530691851209e-26"},
        {fromBits(0x15ae43feU), "7.0385313e-26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(written(c.score), c.text);
        EXPECT_TRUE(sameBits(readBack(written(c.score)), c.score));
    }
    // Every float of a stride through all of them reads back, in no more
    // digits than its exact double.
    std::size_t shorter = 0;
    // The counter has 64 bits because a 32-bit one would wrap round and never exceed the limit.
    // The stride gives about 430,000 values, and being far smaller than the 2^23 floats that share
    // an exponent, it meets every exponent with both signs.
    for (std::uint64_t bits = 0; bits <= 0xffffffffU; bits += 9973) {
        const float score = fromBits(static_cast<std::uint32_t>(bits));
        // Infinities and NaN have no form as JSON numbers, so they are left out.
        if (!std::isfinite(score)) continue;
        const std::string text = written(score);
        ASSERT_TRUE(sameBits(readBack(text), score)) << text;
        const std::string exact = nlohmann::ordered_json(static_cast<double>(score)).dump();
        ASSERT_LE(text.size(), exact.size()) << text;
        // Counts the texts that are really shorter than the exact double. Without the check on the
        // sum below, always writing the exact form would pass this loop.
        shorter += text.size() < exact.size();
    }
    EXPECT_GT(shorter, 400000u);
}

// A stage record's line with its trajectory replaced by `pairs`, and its
// improvements counted to match.
std::string withTrajectory(const std::string& line, const std::string& pairs) {
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
    record["trajectory"] = nlohmann::ordered_json::parse(pairs);
    // Without this the count would no longer fit the new pairs, and the record could be refused
    // for that instead of for the fault the case is about.
    record["improvements"] = record["trajectory"].size();
    return record.dump() + "\n";
}

// A stage record's line with its field `name` set to `value` (JSON text).
std::string withField(const std::string& line, const char* name, const std::string& value) {
    // `value` is parsed, so a text needs its own quotes inside the string, while a number such as
    // 67 stands bare. A field that is not in the record yet would be added.
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
    record[name] = nlohmann::ordered_json::parse(value);
    return record.dump() + "\n";
}

TEST(SweepRunTest, ReaderRefusesWhatIsNotAWholeSweep) {
    TempFolder folder;
    SweepSettings settings = sweepOf(smallExperiment(), "0-1", folder.file("out.jsonl"));
    ASSERT_EQ(sweep(settings).exitCode(), 0);
    std::vector<std::string> lines;
    {
        std::istringstream in(readFile(settings.outPath));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line + "\n");
    }
    ASSERT_EQ(lines.size(), 6u);
    auto join = [&](std::initializer_list<int> order) {
        std::string text;
        for (int k : order)
            text += lines[static_cast<std::size_t>(k)];
        return text;
    };
    struct Case {
        std::string name;
        std::string text;
        std::string said;
        std::string settings; // the settings record beside it
    };
    const std::string record = readFile(tolvane::sweepSettingsPath(settings.outPath));
    // Each case has one fault, and `said` is the part of the message that names it. Where a change
    // would bring a second fault along, that is mended: the listings [7] and the one with two
    // lines also set the instruction count to 1, so that the count can't be the reason. A damaged
    // line in the middle is refused because its newline is there, which sets it apart from a cut
    // tail.
    const Case cases[] = {
        {"report", "TOLVANE3. Muta una instrucci\xF3n.\n", "line 1: not JSON", record},
        {"no settings", join({0, 1, 2}), "no settings record beside it", ""},
        {"settings not JSON", join({0, 1, 2}), "bad.sweep.json' is not JSON", "{\"record\""},
        {"settings of no sweep", join({0, 1, 2}), "not a sweep's settings record", lines[0]},
        {"stages swapped", join({1, 0, 2}), "line 1: seed 0 starts at stage 10", record},
        {"seed twice", join({0, 1, 2, 3, 4, 5, 0, 1, 2}),
         "line 7: seed 0 appears twice (also at line 1)", record},
        {"seeds mixed", join({0, 3, 1, 2}), "line 2: seed 1 stage 5 follows stage 5 of seed 0",
         record},
        {"broken line", join({0, 1, 2}) + "{\"record\":\n" + join({3}), "line 4: not JSON", record},
        {"no score", "{\"record\":\"stage\",\"seed\":1,\"stage\":5}\n", "line 1: no score", record},
        {"trajectory not pairs", withTrajectory(lines[0], "[[1]]"),
         "line 1: trajectory: not an array of [attempt, score] pairs", record},
        {"trajectory rising", withTrajectory(lines[0], "[[1,50],[2,60]]"),
         "line 1: trajectory: attempt 2 does not improve", record},
        {"trajectory past the attempts", withTrajectory(lines[0], "[[2001,5]]"),
         "line 1: trajectory: attempt 2001 outside 1 to 2000", record},
        {"trajectory elsewhere", withTrajectory(lines[0], "[[1,91]]"),
         "line 1: trajectory: ", record},
        {"listing as one text", withField(lines[0], "listing", "\"1: Y = X;\""),
         "line 1: listing: not an array of instruction texts", record},
        {"listing of other lengths", withField(lines[0], "instruction_count", "67"),
         "line 1: no instruction count", record},
        {"listing of another count", withField(lines[0], "listing", "[\"Y = X;\"]"),
         "line 1: listing: 1 instruction texts, the record counts", record},
        {"listing of numbers",
         withField(withField(lines[0], "listing", "[7]"), "instruction_count", "1"),
         "line 1: listing: not an array of instruction texts", record},
        {"listing of two lines",
         withField(withField(lines[0], "listing", "[\"Y = X;\\n2: Y = 1;\"]"), "instruction_count",
                   "1"),
         "line 1: listing: instruction 1 is more than one line", record},
        {"later format", withField(lines[0], "format_version", "3"),
         "line 1: format_version 3, where this tolvane reads 1 and 2", record},
    };
    for (const Case& c : cases) {
        writeFile(folder.file("bad.jsonl"), c.text);
        // The record left by the case before would hide that this one has none, so it goes first
        // and is written again only where the case gives a text.
        std::filesystem::remove(folder.file("bad.sweep.json"));
        if (!c.settings.empty()) writeFile(folder.file("bad.sweep.json"), c.settings);
        tolvane::SweepFile file;
        const std::string error =
            tolvane_test::failureText(tolvane::readSweepFile(folder.file("bad.jsonl"), file));
        // Checked apart from the wording, so that a file accepted by mistake is told from one
        // refused with another message.
        EXPECT_NE(error, "") << c.name;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
    }
    tolvane::SweepFile file;
    const std::string error =
        tolvane_test::failureText(tolvane::readSweepFile(folder.path().string(), file));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    // A cut tail is no error: the whole seeds are read, the tail marked.
    // An empty file holds no seed yet, as a sweep leaves it before its first.
    writeFile(folder.file("cut.jsonl"), "");
    // An empty results file still needs its settings record; without one it would be refused like
    // the "no settings" case.
    writeFile(folder.file("cut.sweep.json"), record);
    ASSERT_EQ(tolvane_test::failureText(tolvane::readSweepFile(folder.file("cut.jsonl"), file)),
              "");
    EXPECT_EQ(file.seeds.size(), 0u);
    // Five whole lines and 30 characters of the sixth: seed 0 is complete, seed 1 has two stages
    // and a piece of its third.
    writeFile(folder.file("cut.jsonl"), join({0, 1, 2, 3, 4}) + lines[5].substr(0, 30));
    ASSERT_EQ(tolvane_test::failureText(tolvane::readSweepFile(folder.file("cut.jsonl"), file)),
              "");
    EXPECT_EQ(file.seeds.size(), 1u);
    EXPECT_EQ(file.tailLine, 4);
    EXPECT_EQ(file.wholeLength, join({0, 1, 2}).size());
}

} // namespace
