// A run killed at any moment leaves in its report exactly what the complete run
// with the same seed wrote up to the end of some text: every header, separator
// and entry reaches the file whole, before the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/report.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace tolvane_test;

// Short (a fraction of a second in a release build), yet dozens of entries
// spread over every stage.
const std::vector<std::string> RUN = {"--seed", "5", "--attempts", "3000"};
// Runs killed at the same time, to keep the test quick under the sanitizers.
constexpr int RUNS_AT_ONCE = 4;

// Kills the child outright, at whatever it is doing: possibly inside a write.
// Linux ends a write that a SIGKILL interrupts at a page boundary of the file;
// the program writes a text that crosses one from a child process, which the
// kill does not reach, so the text is still completed.
void kill(pid_t pid) {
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
            kill(victim.pid);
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

TEST(ReportKillTest, KilledRunLeavesAPrefixCutAtATextBoundary) {
    killAtRandomMoments(1, 52, 5);
}

// A writer of texts of many pages spends nearly all its time inside write(),
// so most kills land there: the texts must still all be whole. The length is
// no multiple of a page, nor of the larger blocks in which the kernel may
// cache a file, so that a cut write cannot end on a text boundary by chance.
TEST(ReportKillTest, KillInsideAWriteLeavesTheTextWhole) {
    TempFolder folder;
    const std::string path = folder.file("large.txt");
    const std::string text((1 << 20) + 4097, 'w');
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayOf(1, 30);
    for (int round = 0; round < 20; ++round) {
        std::filesystem::remove(path);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            tolvane::ReportFile report(path);
            while (report.append(text.data(), text.size())) {
            }
            ::_exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayOf(random)));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        // A text still being completed holds the file's lock until it is done.
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) continue; // killed before its first write
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        ::close(fd);
        EXPECT_EQ(size % static_cast<off_t>(text.size()), 0)
            << "round " << round << ": the file ends inside a text, at byte " << size;
    }
}

// With several jobs the largest stages run first and hold their entries back
// until every earlier stage is done, then write them one text per write in
// quick succession: the file grows in bursts, so kills find fewer cut points.
TEST(ReportKillTest, KilledRunWithSeveralJobsLeavesAPrefixCutAtATextBoundary) {
    killAtRandomMoments(4, 24, 2);
}

} // namespace
