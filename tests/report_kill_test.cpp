// A run killed at any moment leaves in its report exactly what the complete run
// with the same seed wrote up to the end of some text: every header, separator
// and entry reaches the file whole, before the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "whole_process.hpp"

namespace {

using namespace tolvane_test;

// Short (a fraction of a second in a release build), yet dozens of entries
// spread over every stage.
const std::vector<std::string> RUN = {"--seed", "5", "--attempts", "3000"};
// Runs killed at the same time, to keep the test quick under the sanitizers.
constexpr int RUNS_AT_ONCE = 4;

// Stops the child at a random moment, then kills it. A process stops on its
// way back from the kernel, never part way through a write to a regular file. A SIGKILL that lands during a write crossing a page
// boundary makes Linux end that write at the boundary, leaving the start of a
// text, which no single append can prevent; this test checks what the program
// controls, that every text it has handed to the kernel is whole.
void stopThenKill(pid_t pid) {
    ::kill(pid, SIGSTOP);
    siginfo_t info{};
    // WNOWAIT leaves the child to waitForChild, also when it has already exited.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    ::kill(pid, SIGKILL);
}

std::vector<std::string> runArguments(int jobs, const std::string& report) {
    std::vector<std::string> arguments = RUN;
    arguments.insert(arguments.end(), {"--jobs", std::to_string(jobs), "--report", report});
    return arguments;
}

void killAtRandomMoments(int jobs, int kills, std::size_t minimumCuts) {
    TempFolder folder;
    const std::string err = folder.file("stderr.txt");

    // The complete run, timed to spread the kills over its length.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(runTolvane(runArguments(jobs, folder.file("reference.txt")), err).exitedWith(0))
        << readFile(err);
    const double duration = secondsSince(started);
    const std::string reference = readFile(folder.file("reference.txt"));
    const ParsedReport parsed = parseWholeReport(reference);
    ASSERT_GT(parsed.texts.size(), 40u) << "the run is too short for kills to land inside it";
    const std::vector<std::size_t> boundaries = parsed.boundaries();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("delay seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> delayOf(0.0, duration);

    int midRun = 0;
    std::set<std::size_t> cuts;
    for (int first = 0; first < kills; first += RUNS_AT_ONCE) {
        struct Victim {
            double delay;
            std::string report;
            pid_t pid;
        };
        std::vector<Victim> victims;
        const auto batchStart = std::chrono::steady_clock::now();
        for (int i = first; i < std::min(kills, first + RUNS_AT_ONCE); ++i) {
            const std::string report = folder.file("killed-" + std::to_string(i) + ".txt");
            const pid_t pid = startTolvane(runArguments(jobs, report),
                                           folder.file("stderr-" + std::to_string(i) + ".txt"));
            ASSERT_GT(pid, 0);
            victims.push_back({delayOf(random), report, pid});
        }
        std::sort(victims.begin(), victims.end(),
                  [](const Victim& a, const Victim& b) { return a.delay < b.delay; });
        for (const Victim& victim : victims) {
            std::this_thread::sleep_until(batchStart + std::chrono::duration<double>(victim.delay));
            stopThenKill(victim.pid);
        }
        for (const Victim& victim : victims) {
            SCOPED_TRACE(victim.report + " killed after " + std::to_string(victim.delay) + " s");
            const ChildEnd end = waitForChild(victim.pid);
            EXPECT_TRUE(end.signal == SIGKILL || end.exitedWith(0))
                << "exit " << end.exitCode << ", signal " << end.signal;

            const std::string survivor = readFile(victim.report);
            ASSERT_LE(survivor.size(), reference.size());
            EXPECT_TRUE(survivor == reference.substr(0, survivor.size()))
                << "not a prefix of the complete report; parsed: " << parseReport(survivor).problem;
            EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), survivor.size()))
                << "cut inside a text at byte " << survivor.size() << ": "
                << parseReport(survivor).problem;
            if (end.signal == SIGKILL && survivor.size() < reference.size()) ++midRun;
            cuts.insert(survivor.size());
        }
    }
    std::cout << kills << " kills with --jobs " << jobs << ": " << midRun << " inside the run, "
              << cuts.size() << " different cut points, run " << duration << " s\n";
    // Kills that all land after the run ends would prove nothing. The delays
    // are spread over the reference run's length; runs under a different load
    // may end sooner, so only a quarter must land inside.
    EXPECT_GE(midRun, kills / 4);
    EXPECT_GE(cuts.size(), minimumCuts);
}

TEST(ReportKillTest, KilledRunLeavesAPrefixCutAtATextBoundary) { killAtRandomMoments(1, 52, 5); }

// With several jobs the largest stages run first and hold their entries back
// until every earlier stage is done, then write them as one text each: the
// file grows in a few large steps, so kills find fewer cut points.
TEST(ReportKillTest, KilledRunWithSeveralJobsLeavesAPrefixCutAtATextBoundary) {
    killAtRandomMoments(4, 24, 2);
}

} // namespace
