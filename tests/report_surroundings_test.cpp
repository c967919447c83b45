// The report in odd surroundings: a FIFO, a file moved, deleted, replaced or
// truncated during the run, a lock held by another process, valgrind, and a
// writer child whose exit status is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "experiment/report_text.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace tolvane_test;

const std::vector<std::string> RUN = {"--seed", "4", "--attempts", "3000"};

// The report of RUN when nothing gets in its way.
std::string completeReport(const TempFolder& folder) {
    const std::string path = folder.file("complete.txt");
    EXPECT_TRUE(
        runTolvane(runArguments(RUN, path), folder.file("stderr-complete.txt")).exitedWith(0));
    return readFile(path);
}

// The child's end, or nothing when it is still running after `seconds`.
std::optional<ChildEnd> waitAtMost(pid_t pid, double seconds) {
    const auto started = std::chrono::steady_clock::now();
    while (secondsSince(started) < seconds) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ChildEnd end;
            if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

TEST(ReportSurroundings, FifoWithoutReaderFailsAtOnce) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string err = folder.file("stderr.txt");
    const pid_t pid = startTolvane(runArguments(RUN, fifo), err);
    const std::optional<ChildEnd> end = waitAtMost(pid, 10.0);
    if (!end) {
        ::kill(pid, SIGKILL);
        waitForChild(pid);
        FAIL() << "the run waits for a reader of the FIFO";
    }
    EXPECT_TRUE(end->exitedWith(1)) << "exit " << end->exitCode << ", signal " << end->signal;
    EXPECT_EQ(readFile(err),
              "tolvane: cannot open report '" + fifo + "': no process is reading it\n");
}

TEST(ReportSurroundings, FifoWithReaderGetsTheWholeReport) {
    TempFolder folder;
    const std::string complete = completeReport(folder);
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Opened for reading and writing, the FIFO always has a reader, and the
    // reader never sees an end of file between the run's texts.
    const int reader = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string received;
    std::atomic<bool> done{false};
    std::thread drain([&] {
        char buffer[4096];
        while (!done.load() || received.size() < complete.size()) {
            pollfd wait{reader, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) {
                if (done.load()) break;
                continue;
            }
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const std::string err = folder.file("stderr.txt");
    const ChildEnd end = runTolvane(runArguments(RUN, fifo), err);
    done = true;
    drain.join();
    ::close(reader);
    EXPECT_TRUE(end.exitedWith(0)) << readFile(err);
    EXPECT_TRUE(received == complete) << received.size() << " of " << complete.size() << " bytes";
}

// What happens to the report while the run goes on, as log rotation, a user
// or a clean-up job might do it.
TEST(ReportSurroundings, ReportMovedDeletedReplacedOrTruncatedStopsTheRun) {
    struct Case {
        const char* name;
        void (*act)(const std::string& report, const std::string& aside);
        const char* reason;
        bool newFile; // whether a file of the report's name exists afterwards
    };
    const Case cases[] = {
        {"moved",
         [](const std::string& r, const std::string& a) { std::rename(r.c_str(), a.c_str()); },
         "the file was moved or deleted during the run", false},
        {"deleted", [](const std::string& r, const std::string&) { std::remove(r.c_str()); },
         "the file was moved or deleted during the run", false},
        // Without a moment in which the name is missing: the old file is
        // linked aside and a new one renamed over its name.
        {"rotated",
         [](const std::string& r, const std::string& a) {
             ASSERT_EQ(::link(r.c_str(), a.c_str()), 0);
             writeFile(r + ".new", "");
             std::rename((r + ".new").c_str(), r.c_str());
         },
         "another file took its place during the run (it was moved or deleted); nothing was "
         "written to the new one",
         true},
        {"truncated",
         [](const std::string& r, const std::string&) { ASSERT_EQ(::truncate(r.c_str(), 0), 0); },
         "the file was truncated during the run", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string report = folder.file("Simular.txt");
        const std::string aside = folder.file("moved.txt");
        const std::string err = folder.file("stderr.txt");
        // A full-length run, so that it is still going when the file changes.
        const pid_t pid = startTolvane({"--seed", "1", "--report", report}, err);
        ASSERT_TRUE(waitForSize(report, 2000));
        c.act(report, aside);
        const ChildEnd end = waitForChild(pid);
        EXPECT_TRUE(end.exitedWith(1)) << "exit " << end.exitCode << ", signal " << end.signal;
        const std::string message = readFile(err);
        EXPECT_EQ(message.rfind("tolvane: cannot write report '" + report + "': " + c.reason, 0),
                  0u)
            << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
        EXPECT_EQ(std::filesystem::exists(report), c.newFile);
        if (c.newFile) {
            // A truncation can land between the run's check of the length and
            // its write: that one text is then all the file holds.
            const std::string left = readFile(report);
            const bool oneText = std::string_view(c.name) == "truncated" &&
                                 left.rfind("======= ", 0) == 0 &&
                                 left.find("Instrucciones", 20) == std::string::npos;
            EXPECT_TRUE(left.empty() || oneText) << "the run wrote into the new file: " << left;
        }
        if (std::filesystem::exists(aside)) parseWholeReport(readFile(aside));
    }
}

// Holds a file's advisory lock, as another run or `flock FILE sleep 40` does.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

TEST(ReportSurroundings, LockHeldByAnotherProcessIsWaitedFor) {
    TempFolder folder;
    const std::string complete = completeReport(folder);
    const std::string report = folder.file("locked.txt");
    const std::string err = folder.file("stderr.txt");
    HeldLock lock(report);
    const pid_t pid = startTolvane(runArguments(RUN, report), err);
    // The wait is announced after a second of it.
    const std::string notice =
        "tolvane: waiting for report '" + report + "': another process holds its lock\n";
    ASSERT_TRUE(waitForText(err, notice)) << readFile(err);
    EXPECT_EQ(readFile(report), "") << "written without the lock";
    EXPECT_EQ(readFile(err), notice);
    EXPECT_FALSE(waitAtMost(pid, 0.0).has_value()) << "the run did not wait";
    lock.release();
    const ChildEnd end = waitForChild(pid);
    EXPECT_TRUE(end.exitedWith(0)) << readFile(err);
    EXPECT_TRUE(readFile(report) == complete);
    // Said once, however many texts waited.
    EXPECT_EQ(readFile(err),
              "tolvane: waiting for report '" + report + "': another process holds its lock\n");
}

TEST(ReportSurroundings, StopWhileWaitingForTheLockWritesNothing) {
    TempFolder folder;
    const std::string report = folder.file("locked.txt");
    const std::string err = folder.file("stderr.txt");
    HeldLock lock(report);
    const pid_t pid = startTolvane(runArguments(RUN, report), err);
    // The run opens the report before it takes the lock, after it has set up
    // its stop handlers (the lock's descriptor here closes when the child
    // starts tolvane).
    ASSERT_TRUE(waitUntil([&] { return runsTolvane(pid) && hasOpen(pid, report); }));
    ::kill(pid, SIGINT);
    const std::optional<ChildEnd> end = waitAtMost(pid, 10.0);
    ASSERT_TRUE(end.has_value()) << "the stop waits for the lock";
    EXPECT_TRUE(end->exitedWith(128 + SIGINT))
        << "exit " << end->exitCode << ", signal " << end->signal;
    EXPECT_EQ(readFile(err), "tolvane: stopped by SIGINT at stage 5, before its first attempt\n");
    EXPECT_EQ(readFile(report), "");
}

// Under valgrind the page-crossing writer child is a copy of the process,
// not a sharer of its memory: its outcome must still come back.
TEST(ReportSurroundings, ValgrindRunWritesTheSameReport) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "valgrind does not run a sanitized executable";
#else
    if (::system("valgrind --version >/dev/null 2>&1") != 0)
        FAIL() << "valgrind is not installed (scripts/install-deps --test installs it)";
    TempFolder folder;
    const std::vector<std::string> run = {"--seed", "0", "--attempts", "2000", "--report"};
    std::vector<std::string> native = run;
    native.push_back(folder.file("native.txt"));
    const std::string err = folder.file("stderr.txt");
    ASSERT_TRUE(runTolvane(native, err).exitedWith(0));
    const std::string command = "valgrind -q --error-exitcode=99 " + std::string(TOLVANE_BINARY) +
                                " --seed 0 --attempts 2000 --report " +
                                folder.file("valgrind.txt") + " 2>" + err;
    const int status = ::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(err);
    EXPECT_TRUE(readFile(folder.file("valgrind.txt")) == readFile(folder.file("native.txt")));
#endif
}

// With SIGCHLD ignored the writer child is reaped unseen and its exit status
// is lost: the file itself tells whether the text arrived.
TEST(ReportSurroundings, WriterChildWhoseStatusIsLostIsNoFailure) {
    TempFolder folder;
    const std::string path = folder.file("r.txt");
    const std::string text(3 * 4096 + 11, 't'); // crosses a page boundary
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGCHLD, SIG_IGN);
        tolvane::ReportFile report(path);
        const bool written =
            !report.append(text.data(), text.size()) && !report.append(text.data(), text.size());
        ::_exit(written ? 0 : 1);
    }
    EXPECT_TRUE(waitForChild(pid).exitedWith(0));
    EXPECT_EQ(readFile(path), text + text);
}

} // namespace
