// The run's events as an observer hears them: their order, their agreement with
// the report, with any number of jobs, and the stages' own seeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/report_text.hpp"
#include "experiment/run_experiment.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using tolvane_test::parseWholeReport;
using tolvane_test::readFile;
using tolvane_test::TempFolder;
using tolvane_test::TextKind;

// Every event as one line of text, in the order heard.
class Recorder final : public RunObserver {
  public:
    void runStart(const RunStartEvent& event) override {
        events.push_back(std::string("run-start ") + seedSourceName(event.seedSource));
    }
    void stageStart(int stageSize, std::uint32_t seed) override {
        events.push_back("stage-start " + std::to_string(stageSize) + " " + std::to_string(seed));
    }
    // Checks that the two forms of a program in the event agree, by filling a new Program from the
    // instructions and comparing its listing with the event's text. It then builds the entry text
    // for comparison with the report, and adds one short line to the events.
    void improvement(const ImprovementEvent& event) override {
        // The instructions must list as the listing does.
        Program program;
        program.count = static_cast<std::int32_t>(event.instructions.size());
        // Program slots count from 1, so the event's instruction 0 goes to slot 1 and the last one
        // to slot count.
        for (std::size_t k = 0; k < event.instructions.size(); ++k)
            program.instructions[k + 1] = event.instructions[k];
        char listing[LISTING_BUFFER_SIZE];
        program.writeListing(listing, sizeof listing);
        EXPECT_STREQ(listing, event.listing);
        char text[ENTRY_TEXT_SIZE];
        const std::size_t length = formatImprovementEntry(
            event.stageSize, event.attempt, event.score, event.listing, text, sizeof text);
        // The returned length, not a terminator, sets where the entry ends, so it must be the
        // length of the text just written.
        entries.emplace_back(text, length);
        events.push_back("improvement " + std::to_string(event.stageSize) + " " +
                         std::to_string(event.attempt));
    }
    void stageEnd(const StageOutcome& summary) override {
        events.push_back("stage-end " + std::to_string(summary.stageSize) + " " +
                         std::to_string(summary.improvements));
    }
    void runEnd(const ExperimentResult& result) override {
        events.push_back(std::string("run-end ") + (!result.failure ? "complete" : "failed"));
    }

    std::vector<std::string> events;
    std::vector<std::string> entries; // the entry texts the events describe
};

// Takes the options by value, so setting the path leaves the caller's copy alone. A failed ASSERT
// here returns only from this helper, and the calling test carries on.
void runWith(const ExperimentSettings& settings, RunOptions options, const std::string& path,
             Recorder& recorder) {
    options.reportPath = path;
    ASSERT_FALSE(runExperiment(settings, options, nullptr, &recorder).failure);
}

// The number of stages keeps its default, and a test that needs fewer sets it afterwards.
ExperimentSettings smallSettings() {
    ExperimentSettings settings;
    settings.attemptsPerStage = 3000;
    return settings;
}

RunOptions seeded(std::uint32_t seed) {
    RunOptions options;
    options.seed = seed;
    return options;
}

TEST(RunEvents, ComeInReportOrderAndDescribeEveryEntryWithAnyNumberOfJobs) {
    TempFolder folder;
    std::vector<std::string> firstEvents;
    for (int jobs : {1, 3, 12}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        RunOptions options = seeded(4242);
        options.jobs = jobs;
        // The recorder only appends, so each run needs a new one; a reused one would mix the
        // events of two runs.
        Recorder recorder;
        const std::string path = folder.file("jobs" + std::to_string(jobs) + ".txt");
        runWith(smallSettings(), options, path, recorder);

        std::vector<std::string> reportEntries;
        // Keeps only the entry texts, in file order, so the comparison below covers content,
        // number and order.
        for (const auto& text : parseWholeReport(readFile(path)).texts)
            if (text.kind == TextKind::Entry) reportEntries.push_back(text.text);
        EXPECT_EQ(recorder.entries, reportEntries);

        // run-start, then per stage its start, improvements and end, then run-end.
        const std::vector<std::string>& events = recorder.events;
        // The least possible is 26 events: run-start, run-end, and a start and an end for each of
        // 12 stages. Stopping here on fewer protects the indexing below.
        ASSERT_GE(events.size(), 2u + 2 * 12);
        EXPECT_EQ(events.front(), "run-start seed");
        EXPECT_EQ(events.back(), "run-end complete");
        // Index 0 is run-start, already checked, so the walk begins at the first stage-start.
        std::size_t at = 1;
        for (int size = 5; size <= 60; size += 5) {
            ASSERT_EQ(events[at++], "stage-start " + std::to_string(size) + " 4242");
            int improvements = 0;
            // A match at position 0 is a prefix test. The space after the size keeps stage 5 from
            // also taking "improvement 50 ...".
            while (events[at].rfind("improvement " + std::to_string(size) + " ", 0) == 0) {
                ++improvements;
                ++at;
            }
            EXPECT_EQ(events[at++],
                      "stage-end " + std::to_string(size) + " " + std::to_string(improvements));
        }
        // After the last stage-end the index must rest on run-end, so no stray event lies between
        // them.
        EXPECT_EQ(at, events.size() - 1);
        // The first pass, with one job, sets the reference; the passes with 3 and 12 jobs are
        // compared with it.
        if (firstEvents.empty()) firstEvents = events;
        EXPECT_EQ(events, firstEvents);
    }
}

TEST(RunEvents, AReportThatCannotBeWrittenEndsTheRunAsFailed) {
    TempFolder folder;
    RunOptions options = seeded(4242);
    Recorder recorder;
    // Nothing creates the folder "missing", so the report file cannot be opened.
    options.reportPath = folder.file("missing/report.txt");
    EXPECT_TRUE(runExperiment(smallSettings(), options, nullptr, &recorder).failure);
    // The failure comes before any stage starts, yet the observer still hears both run-start and
    // run-end.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"run-start seed", "run-end failed"}));
}

TEST(StageSeeds, EachStageRunsWithItsOwnSeed) {
    TempFolder folder;
    // One seed per stage: every stage's entries are those of a run seeded
    // throughout with that stage's seed.
    ExperimentSettings settings = smallSettings();
    settings.stages = 3;
    RunOptions perStage;
    // Seeds go by stage position: 11 for size 5, 4242 for size 10 and 7 for size 15.
    perStage.stageSeeds = {11, 4242, 7};
    Recorder mixed;
    runWith(settings, perStage, folder.file("mixed.txt"), mixed);
    EXPECT_EQ(mixed.events.front(), "run-start per-stage");

    std::vector<std::string> expected;
    for (std::size_t stage = 0; stage < 3; ++stage) {
        Recorder single;
        runWith(settings, seeded(perStage.stageSeeds[stage]),
                folder.file("single" + std::to_string(stage) + ".txt"), single);
        // Each single run covers all three stages, so the prefix picks out just the one under
        // test: index 1 gives 5 * 2 = 10, "======= 10 Instrucciones". Appending in stage order
        // gives the order of the mixed run.
        const std::string prefix = "======= " + std::to_string(5 * (stage + 1)) + " Instrucciones";
        for (const std::string& entry : single.entries)
            if (entry.rfind(prefix, 0) == 0) expected.push_back(entry);
    }
    EXPECT_EQ(mixed.entries, expected);

    // The same seed for every stage is the one-seed run, byte for byte.
    RunOptions same;
    same.stageSeeds = {4242, 4242, 4242};
    Recorder a;
    Recorder b;
    runWith(settings, same, folder.file("same.txt"), a);
    runWith(settings, seeded(4242), folder.file("one.txt"), b);
    // The files are compared rather than the events, because run-start names a different seed
    // source in each run.
    EXPECT_EQ(readFile(folder.file("same.txt")), readFile(folder.file("one.txt")));
}

} // namespace
} // namespace tolvane
