// A run killed at any moment leaves in its report exactly what the complete run
// with the same seed wrote up to the end of some text: every header, separator
// and entry reaches the file whole, before the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "experiment/report_text.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace tolvane_test;

// Short (a fraction of a second in a release build), yet dozens of entries
// spread over every stage.
std::vector<std::string> runOf(int attempts) {
    return {"--seed", "5", "--attempts", std::to_string(attempts)};
}
constexpr int RUN_ATTEMPTS = 3000;
// Runs killed at the same time, to keep the test quick under the sanitizers.
constexpr int RUNS_AT_ONCE = 4;

// How the runs are ended.
struct Kill {
    int signal;
    // Sent to the run's whole process group, as Ctrl-C in a terminal,
    // `timeout` and `kill -- -PGID` do, instead of to its pid only.
    bool group;
    // Latest moment of the signal in seconds, or within the first 60% of
    // the run where that is later (a sanitized build runs slower); 0:
    // anywhere in the run's length.
    double latest;
};

// Linux ends a write that a SIGKILL interrupts at a page boundary of the file;
// the program writes a text that crosses one from a child process outside its
// process group, which neither kind of kill reaches, so the text is still
// completed. SIGINT, SIGTERM and SIGHUP stop the run between texts.
const Kill PID_SIGKILL{SIGKILL, false, 0.0};

// Keeps pushing the files out of the page cache while it lives: every pass
// writes each file back and drops its cached pages, so that a write must read
// its first page back and takes long, which widens the moments at which a
// kill can land inside it.
class CachePressure {
  public:
    explicit CachePressure(std::vector<std::string> paths)
        : paths_(std::move(paths)), thread_([this] { run(); }) {}
    ~CachePressure() {
        stop_ = true;
        thread_.join();
    }
    CachePressure(const CachePressure&) = delete;
    CachePressure& operator=(const CachePressure&) = delete;

  private:
    void run() {
        while (!stop_) {
            for (const std::string& path : paths_) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                ::fdatasync(fd);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
    }

    std::vector<std::string> paths_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void killAtRandomMoments(int jobs, int kills, std::size_t minimumCuts, const Kill& how) {
    TempFolder folder;
    const std::string err = folder.file("stderr.txt");

    // The complete run, timed to spread the kills over its length. Where it
    // ends before the latest kill (a fast build), it takes more attempts, so
    // that kills still land inside it.
    std::vector<std::string> run;
    double duration = 0.0;
    std::string reference;
    for (int attempts = RUN_ATTEMPTS;; attempts *= 2) {
        run = runOf(attempts);
        const std::string path = folder.file("reference-" + std::to_string(attempts) + ".txt");
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(runTolvane(runArguments(run, path, jobs), err).exitedWith(0)) << readFile(err);
        duration = secondsSince(started);
        reference = readFile(path);
        if (duration >= 1.5 * how.latest || attempts >= 16 * RUN_ATTEMPTS) break;
    }
    const ParsedReport parsed = parseWholeReport(reference);
    ASSERT_GT(parsed.texts.size(), 40u) << "the run is too short for kills to land inside it";
    const std::vector<std::size_t> boundaries = parsed.boundaries();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("delay seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const double latest = how.latest > 0.0 ? std::max(how.latest, 0.6 * duration) : duration;
    std::uniform_real_distribution<double> delayOf(0.0, latest);

    int midRun = 0;
    std::set<std::size_t> cuts;
    for (int first = 0; first < kills; first += RUNS_AT_ONCE) {
        struct Victim {
            double delay;
            std::string report;
            std::string err;
            pid_t pid;
        };
        std::vector<Victim> victims;
        std::vector<std::string> reports;
        for (int i = first; i < std::min(kills, first + RUNS_AT_ONCE); ++i)
            reports.push_back(folder.file("killed-" + std::to_string(i) + ".txt"));
        std::optional<CachePressure> pressure;
        if (how.group) pressure.emplace(reports);
        const auto batchStart = std::chrono::steady_clock::now();
        for (const std::string& report : reports) {
            const std::string victimErr = report + ".err";
            const pid_t pid = startTolvane(runArguments(run, report, jobs), victimErr,
                                           [] { return ::setpgid(0, 0) == 0; });
            ASSERT_GT(pid, 0);
            // Here too, so that the group exists before the signal is sent;
            // one of the two calls fails once the child has run its own.
            (void)::setpgid(pid, pid);
            victims.push_back({delayOf(random), report, victimErr, pid});
        }
        std::sort(victims.begin(), victims.end(),
                  [](const Victim& a, const Victim& b) { return a.delay < b.delay; });
        for (const Victim& victim : victims) {
            std::this_thread::sleep_until(batchStart + std::chrono::duration<double>(victim.delay));
            ::kill(how.group ? -victim.pid : victim.pid, how.signal);
        }
        for (const Victim& victim : victims) {
            SCOPED_TRACE(victim.report + " signalled after " + std::to_string(victim.delay) + " s");
            const ChildEnd end = waitForChild(victim.pid);
            waitForWriters(victim.report);
            const std::string survivor = readFile(victim.report);
            // A signal that comes before the program has set up its handlers
            // (while it is still being started) ends it before its first write.
            const bool stopped = how.signal == SIGKILL
                                     ? end.signal == SIGKILL
                                     : end.exitedWith(128 + how.signal) ||
                                           (end.signal == how.signal && survivor.empty());
            EXPECT_TRUE(stopped || end.exitedWith(0))
                << "exit " << end.exitCode << ", signal " << end.signal;
            if (how.signal != SIGKILL && end.exitedWith(128 + how.signal)) {
                const std::string message = readFile(victim.err);
                EXPECT_EQ(message.rfind("tolvane: stopped by SIG", 0), 0u) << message;
                EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
            }
            ASSERT_LE(survivor.size(), reference.size());
            EXPECT_TRUE(survivor == reference.substr(0, survivor.size()))
                << "not a prefix of the complete report; parsed: " << parseReport(survivor).problem;
            EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), survivor.size()))
                << "cut inside a text at byte " << survivor.size() << ": "
                << parseReport(survivor).problem;
            if (stopped && survivor.size() < reference.size()) ++midRun;
            cuts.insert(survivor.size());
        }
    }
    std::cout << kills << " kills (signal " << how.signal << (how.group ? ", group" : "")
              << ") with --jobs " << jobs << ": " << midRun << " inside the run, " << cuts.size()
              << " different cut points, run " << duration << " s\n";
    // Kills that all land after the run ends would prove nothing. The delays
    // are spread over the reference run's length; runs under a different load
    // may end sooner, so only a quarter must land inside.
    EXPECT_GE(midRun, kills / 4);
    EXPECT_GE(cuts.size(), minimumCuts);
}

TEST(ReportKillTest, KilledRunLeavesAPrefixCutAtATextBoundary) {
    killAtRandomMoments(1, 52, 5, PID_SIGKILL);
}

// The signals of a terminal, `timeout` and a service manager, sent to the
// whole process group 0 to 80 ms into the run while the report is pushed out
// of the page cache.
TEST(ReportKillTest, GroupSignalLeavesAPrefixCutAtATextBoundary) {
    struct Case {
        const char* name;
        int jobs;
        int kills;
        Kill how;
        std::size_t minimumCuts; // fewer with jobs, whose report grows in few large steps
    };
    const Case cases[] = {
        {"SIGINT", 1, 80, {SIGINT, true, 0.080}, 3},
        {"SIGKILL", 1, 60, {SIGKILL, true, 0.080}, 3},
        {"SIGTERM --jobs 4", 4, 60, {SIGTERM, true, 0.080}, 2},
        {"SIGHUP", 1, 20, {SIGHUP, true, 0.080}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        killAtRandomMoments(c.jobs, c.kills, c.minimumCuts, c.how);
    }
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
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "SIGKILL to the process group" : "SIGKILL to the pid");
        for (int round = 0; round < 20; ++round) {
            std::filesystem::remove(path);
            const pid_t writer = ::fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                ::setpgid(0, 0);
                tolvane::ReportFile report(path);
                while (!report.append(text.data(), text.size())) {
                }
                ::_exit(1);
            }
            (void)::setpgid(writer, writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayOf(random)));
            ::kill(group ? -writer : writer, SIGKILL);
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
}

// With several jobs the largest stages run first and hold their entries back
// until every earlier stage is done, then write them one text per write in
// quick succession: the file grows in bursts, so kills find fewer cut points.
TEST(ReportKillTest, KilledRunWithSeveralJobsLeavesAPrefixCutAtATextBoundary) {
    killAtRandomMoments(4, 24, 2, PID_SIGKILL);
}

} // namespace
