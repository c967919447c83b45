// SIGINT, SIGTERM and SIGHUP stop a run between texts: the report stays the
// start of the complete run's, one line on stderr says where it stopped, and
// the exit status is 128 + the signal.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <regex>
#include <thread>

#include "experiment/run_experiment.hpp"
#include "io/stop_signals.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace tolvane_test;

// Long enough (a second or more) that a signal sent once the first entries
// are written lands inside the run.
const std::vector<std::string> RUN = {"--seed", "11", "--attempts", "60000"};

struct StopLine {
    std::string signal;
    int stage = 0;
    int attempt = 0; // 0: before the stage's first attempt
    std::string heldBack;
};

// Reads the one stop line; fails the test when stderr holds anything else.
StopLine readStopLine(const std::string& err) {
    static const std::regex line("tolvane: stopped by (SIG[A-Z]+) at stage ([0-9]+), "
                                 "(before its first attempt|attempt ([0-9]+) of [0-9]+|after its "
                                 "last attempt \\(([0-9]+) of [0-9]+\\), before the stage was "
                                 "written)"
                                 "(; stages? ([0-9, and]+) had finished but could not be "
                                 "written, as stage [0-9]+ before (it|them) was not written in "
                                 "full)?\n");
    std::smatch match;
    StopLine stop;
    if (!std::regex_match(err, match, line)) {
        ADD_FAILURE() << "not one stop line: " << err;
        return stop;
    }
    stop.signal = match[1];
    stop.stage = std::stoi(match[2]);
    stop.attempt = match[4].matched   ? std::stoi(match[4])
                   : match[5].matched ? std::stoi(match[5])
                                      : 0;
    stop.heldBack = match[7];
    return stop;
}

// The attempt of the last entry of the report's last stage, 0 if it has none.
int lastAttemptOfLastStage(const ParsedReport& parsed) {
    int attempt = 0;
    for (const ReportText& text : parsed.texts) {
        if (text.kind == TextKind::Separator) attempt = 0;
        if (text.kind == TextKind::Entry)
            attempt = std::stoi(text.text.substr(text.text.find('[') + 1));
    }
    return attempt;
}

int separators(const ParsedReport& parsed) {
    int count = 0;
    for (const ReportText& text : parsed.texts)
        count += text.kind == TextKind::Separator;
    return count;
}

TEST(StopSignal, StopsBetweenTextsWithStatus128PlusTheSignal) {
    TempFolder folder;
    const std::string err = folder.file("stderr.txt");
    ASSERT_TRUE(runTolvane(runArguments(RUN, folder.file("complete.txt"), 1), err).exitedWith(0));
    const std::string complete = readFile(folder.file("complete.txt"));
    const std::vector<std::size_t> boundaries = parseWholeReport(complete).boundaries();

    struct Case {
        int signal;
        const char* name;
    };
    for (const Case& c :
         {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        const std::string report = folder.file(std::string(c.name) + ".txt");
        const pid_t pid = startTolvane(runArguments(RUN, report, 1), err);
        // The header, the first separator and some entries.
        ASSERT_TRUE(waitForSize(report, 3000));
        ::kill(pid, c.signal);
        const ChildEnd end = waitForChild(pid);
        ASSERT_TRUE(end.exitedWith(128 + c.signal))
            << "exit " << end.exitCode << ", signal " << end.signal;

        const std::string left = readFile(report);
        ASSERT_LT(left.size(), complete.size()) << "the run ended before the signal";
        EXPECT_TRUE(left == complete.substr(0, left.size())) << "not the start of the report";
        EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), left.size()))
            << "cut inside a text at byte " << left.size();
        // The line names the stage the report ends in and an attempt no
        // earlier than its last entry.
        const StopLine stop = readStopLine(readFile(err));
        const ParsedReport parsed = parseWholeReport(left);
        EXPECT_EQ(stop.signal, c.name);
        EXPECT_EQ(stop.stage, 5 * separators(parsed));
        EXPECT_GE(stop.attempt, lastAttemptOfLastStage(parsed));
        EXPECT_EQ(stop.heldBack, "");
    }
}

// With two jobs the largest stages run first and stage 5 last, so once stage
// 5's first entry is in the report every other stage has started and most
// have finished, all held back behind stage 5: the line names them, and the
// report keeps only what comes before stage 5's end.
TEST(StopSignal, JobsRunNamesTheFinishedStagesHeldBack) {
    TempFolder folder;
    const std::string err = folder.file("stderr.txt");
    bool heldBack = false;
    // A run that ends before the signal lands proves nothing: it is made
    // again with more attempts.
    for (int attempts = 60000; !heldBack && attempts <= 960000; attempts *= 2) {
        SCOPED_TRACE(std::to_string(attempts) + " attempts");
        const std::vector<std::string> run = {"--seed", "11", "--attempts",
                                              std::to_string(attempts)};
        ASSERT_TRUE(
            runTolvane(runArguments(run, folder.file("complete.txt"), 2), err).exitedWith(0));
        const std::string complete = readFile(folder.file("complete.txt"));
        std::filesystem::remove(folder.file("complete.txt"));
        const std::vector<std::size_t> boundaries = parseWholeReport(complete).boundaries();
        ASSERT_GT(boundaries.size(), 3u); // 0, the header, the separator, an entry

        const std::string report = folder.file("stopped-" + std::to_string(attempts) + ".txt");
        const pid_t pid = startTolvane(runArguments(run, report, 2), err);
        // Past the header and the first separator: stage 5 has begun.
        ASSERT_TRUE(waitForSize(report, boundaries[2] + 1));
        ::kill(pid, SIGTERM);
        const ChildEnd end = waitForChild(pid);
        if (end.exitedWith(0)) continue;
        ASSERT_TRUE(end.exitedWith(128 + SIGTERM))
            << "exit " << end.exitCode << ", signal " << end.signal;

        const std::string left = readFile(report);
        EXPECT_TRUE(left == complete.substr(0, left.size())) << "not the start of the report";
        EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), left.size()));
        const StopLine stop = readStopLine(readFile(err));
        EXPECT_EQ(stop.signal, "SIGTERM");
        EXPECT_EQ(stop.stage, 5 * separators(parseWholeReport(left)));
        static const std::regex number("[0-9]+");
        for (auto it = std::sregex_iterator(stop.heldBack.begin(), stop.heldBack.end(), number);
             it != std::sregex_iterator(); ++it)
            EXPECT_GT(std::stoi(it->str()), stop.stage);
        // Every stage but two has finished before the last one starts.
        EXPECT_FALSE(stop.heldBack.empty()) << readFile(err);
        heldBack = !stop.heldBack.empty();
    }
    EXPECT_TRUE(heldBack) << "every run ended before its signal";
}

// A sweep stops the same way, between stages, keeping whole seeds only, and
// --resume can complete it.
TEST(StopSignal, SweepStopsWithStatus128PlusTheSignalKeepingWholeLines) {
    TempFolder folder;
    const std::string out = folder.file("sweep.jsonl");
    const std::string err = folder.file("stderr.txt");
    const std::vector<std::string> sweep = {"sweep",    "--seeds", "0-999",   "--attempts", "20000",
                                            "--stages", "3",       "--quiet", "--out",      out};
    const pid_t pid = startTolvane(sweep, err);
    // The sweep record and the first seed's lines.
    ASSERT_TRUE(waitForSize(out, 1000));
    ::kill(pid, SIGTERM);
    const ChildEnd end = waitForChild(pid);
    ASSERT_TRUE(end.exitedWith(128 + SIGTERM))
        << "exit " << end.exitCode << ", signal " << end.signal << ": " << readFile(err);
    const std::string message = readFile(err);
    EXPECT_EQ(message.rfind("tolvane: sweep: stopped by SIGTERM after ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    // Every line whole: a resume finds no cut tail to drop.
    const std::string stopped = readFile(out);
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.back(), '\n');
}

// A stop that is already there when the process starts (sent while the
// parent blocked it: a blocked, pending signal survives exec) is taken as
// any other by the experiment and the sweep, once their handlers are in:
// status 128 + the signal, one line, no report or results but whole ones. A
// verb without handlers ends by the signal, having written nothing.
TEST(StopSignal, AStopAtTheStartEndsAsAnyStop) {
    struct Case {
        std::vector<std::string> arguments;
        int signal;
        bool handled; // the exit status is 128 + the signal; else killed by it
        std::string said;
        std::string output;
    };
    TempFolder folder;
    ASSERT_TRUE(runTolvane({"--seed", "2", "--attempts", "500", "--stages", "2", "--report",
                            folder.file("done.txt")},
                           "/dev/null")
                    .exitedWith(0));
    const std::vector<Case> cases{
        {{"--seed", "1", "--attempts", "2000", "--report", folder.file("r.txt")},
         SIGINT,
         true,
         "tolvane: stopped by SIGINT at stage 5, before its first attempt\n",
         folder.file("r.txt")},
        {{"--seed", "1", "--attempts", "2000", "--report", folder.file("h.txt")},
         SIGHUP,
         true,
         "tolvane: stopped by SIGHUP at stage 5, before its first attempt\n",
         folder.file("h.txt")},
        {{"sweep", "--seeds", "0-9", "--attempts", "2000", "--quiet", "--out",
          folder.file("s.jsonl")},
         SIGTERM,
         true,
         "tolvane: sweep: stopped by SIGTERM",
         folder.file("s.jsonl")},
        {{"export", folder.file("done.txt"), "-o", folder.file("rows.csv")},
         SIGTERM,
         false,
         "",
         folder.file("rows.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + std::to_string(c.signal));
        const std::string err = folder.file("err.txt");
        const int signal = c.signal;
        const ChildEnd end = runTolvane(c.arguments, err, [signal] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signal);
            return ::sigprocmask(SIG_BLOCK, &set, nullptr) == 0 && ::raise(signal) == 0;
        });
        const std::string said = readFile(err);
        if (c.handled) {
            EXPECT_TRUE(end.exitedWith(128 + signal))
                << "exit " << end.exitCode << ", signal " << end.signal << ": " << said;
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        } else {
            EXPECT_EQ(end.signal, signal) << "exit " << end.exitCode << ": " << said;
            EXPECT_EQ(said, "");
        }
        // Untouched, or whole texts only.
        if (std::filesystem::exists(c.output)) {
            const std::string written = readFile(c.output);
            EXPECT_TRUE(written.empty() || written.back() == '\n') << written;
            EXPECT_TRUE(c.handled) << written;
        }
    }
}

// A sink that requests a stop at its n-th improvement, as the pool does when
// a stop signal comes while the attempt is scored.
class StopAtImprovement final : public tolvane::ImprovementSink {
  public:
    StopAtImprovement(std::stop_source& stop, int n) : stop_(stop), n_(n) {}
    void improvement(int, int attempt, float, const char*) override {
        if (++seen_ == n_) {
            stop_.request_stop();
            attempt_ = attempt;
        }
    }
    int attempt() const { return attempt_; }

  private:
    std::stop_source& stop_;
    int n_;
    int seen_ = 0;
    int attempt_ = 0;
};

TEST(StopSignal, StageStopsBeforeTheNextAttempt) {
    tolvane::ExperimentSettings settings;
    settings.attemptsPerStage = 20000;
    const tolvane::TargetSeries series = tolvane::parseTargetSeries(settings);
    tolvane::StageSearch stage(settings, series);
    std::stop_source stop;
    StopAtImprovement sink(stop, 3);
    const tolvane::StageOutcome summary = stage.run(30, 7, sink, stop.get_token());
    ASSERT_GT(sink.attempt(), 0);
    EXPECT_EQ(summary.attempts, sink.attempt());
    EXPECT_EQ(summary.improvements, 3);
}

TEST(StopSignal, StopBeforeTheStartWritesNothing) {
    TempFolder folder;
    tolvane::ExperimentSettings settings;
    tolvane::RunOptions options;
    options.reportPath = folder.file("r.txt");
    options.seed = 1;
    const std::atomic<int> flag{SIGTERM};
    const tolvane::ExperimentResult result =
        tolvane::runExperiment(settings, options, nullptr, nullptr, &flag);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.stopSignal, SIGTERM);
    EXPECT_EQ(result.stoppedStage, 5);
    EXPECT_EQ(result.stoppedAttempt, 0);
    EXPECT_TRUE(result.heldBackStages.empty());
    EXPECT_FALSE(std::filesystem::exists(options.reportPath));
    EXPECT_EQ(tolvane::describeStop(result, settings),
              "stopped by SIGTERM at stage 5, before its first attempt");
}

TEST(StopSignal, DescribeStopNamesTheStageAttemptAndHeldBackStages) {
    tolvane::ExperimentSettings settings;
    struct Case {
        int signal;
        int stage;
        int attempt;
        std::vector<int> heldBack;
        const char* line;
    };
    const Case cases[] = {
        {SIGINT, 15, 4242, {}, "stopped by SIGINT at stage 15, attempt 4242 of 100000"},
        {SIGHUP,
         10,
         100000,
         {},
         "stopped by SIGHUP at stage 10, after its last attempt (100000 of 100000), before the "
         "stage "
         "was written"},
        {SIGTERM,
         5,
         7,
         {60},
         "stopped by SIGTERM at stage 5, attempt 7 of 100000; stage 60 had finished but could "
         "not be written, as stage 5 before it was not written in full"},
        {SIGTERM,
         20,
         0,
         {30, 55, 60},
         "stopped by SIGTERM at stage 20, before its first attempt; stages 30, 55 and 60 had "
         "finished but could not be written, as stage 20 before them was not written in full"},
    };
    for (const Case& c : cases) {
        tolvane::ExperimentResult result;
        result.stopSignal = c.signal;
        result.stoppedStage = c.stage;
        result.stoppedAttempt = c.attempt;
        result.heldBackStages = c.heldBack;
        EXPECT_EQ(tolvane::describeStop(result, settings), c.line);
    }
}

} // namespace
