#pragma once
// The one way tests start processes: the tolvane executable (or another
// command) as a child, with its stdout and stderr going to files, in a working
// folder and environment of the test's choosing.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace tolvane_test {

// Exit status of a child whose prepare step cannot be carried out, or which
// cannot be started at all. Tests that see it skip instead of failing.
constexpr int CHILD_SETUP_FAILED = 126;

// Where a child's output goes and what it runs in. The defaults keep the
// test's working folder and environment and throw the output away; an empty
// output path leaves that output the test's own.
struct Launch {
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    std::filesystem::path workDir;        // empty: the test's own
    std::vector<std::string> environment; // NAME=value, in place of the inherited value
    // Runs in the child after fork and before exec (to set a limit or drop
    // privileges); returns false when it cannot do its part. Plain system
    // calls only.
    std::function<bool()> prepare;
};

// Starts `command` (its first word a path) as described by `launch`.
inline pid_t startProcess(std::vector<std::string> command, const Launch& launch) {
    // Everything the child needs is made before fork.
    std::vector<std::string> environment = launch.environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& own : launch.environment)
            replaced |= own.rfind(name, 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid != 0) {
        if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
        return pid;
    }
    // The child: only plain system calls from here on.
    // Close-on-exec: only the copies made by dup2 reach the new program.
    const auto redirect = [](const char* path, int flags, int target) {
        if (*path == '\0') return true;
        const int fd = ::open(path, flags | O_CLOEXEC, 0666);
        return fd >= 0 && ::dup2(fd, target) >= 0;
    };
    if (!redirect("/dev/null", O_RDONLY, STDIN_FILENO) ||
        !redirect(launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO) ||
        !redirect(launch.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO))
        ::_exit(CHILD_SETUP_FAILED);
    if (!launch.workDir.empty() && ::chdir(launch.workDir.c_str()) != 0)
        ::_exit(CHILD_SETUP_FAILED);
    if (launch.prepare && !launch.prepare()) ::_exit(CHILD_SETUP_FAILED);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(CHILD_SETUP_FAILED);
}

// How a child ended: its exit status, or the signal that ended it (-1 when it
// exited).
struct ChildEnd {
    int exitCode = -1;
    int signal = -1;
    bool exitedWith(int code) const { return signal < 0 && exitCode == code; }
    // The status a shell reports: the exit status, or 128 + the signal.
    int status() const { return signal >= 0 ? 128 + signal : exitCode; }
};

inline ChildEnd waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return {};
        }
    }
    ChildEnd end;
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

// The tolvane executable with `arguments`.
inline std::vector<std::string> tolvaneCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{TOLVANE_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Starts tolvane with `arguments`, its stderr going to `stderrPath`.
inline pid_t startTolvane(const std::vector<std::string>& arguments, const std::string& stderrPath,
                          std::function<bool()> prepare = {}) {
    Launch launch;
    launch.stderrPath = stderrPath;
    launch.prepare = std::move(prepare);
    return startProcess(tolvaneCommand(arguments), launch);
}

inline ChildEnd runTolvane(const std::vector<std::string>& arguments, const std::string& stderrPath,
                           std::function<bool()> prepare = {}) {
    return waitForChild(startTolvane(arguments, stderrPath, std::move(prepare)));
}

// Runs every argument list at once, each with its stderr in `stderrPaths[i]`,
// and waits for all of them.
inline std::vector<ChildEnd> runTolvaneTogether(const std::vector<std::vector<std::string>>& runs,
                                                const std::vector<std::string>& stderrPaths) {
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < runs.size(); ++i)
        pids.push_back(startTolvane(runs[i], stderrPaths[i]));
    std::vector<ChildEnd> ends;
    for (pid_t pid : pids)
        ends.push_back(waitForChild(pid));
    return ends;
}

// What a child with kept output did: how it ended and what it wrote.
struct Outcome {
    int status = -1; // as ChildEnd::status
    std::string out;
    std::string err;
};

// A started child whose stdout and stderr go to files in a folder of its own,
// so that several can run at once without filling any pipe.
class CapturedChild {
  public:
    explicit CapturedChild(std::vector<std::string> command, Launch launch = {}) {
        launch.stdoutPath = capture_.file("stdout");
        launch.stderrPath = capture_.file("stderr");
        pid_ = startProcess(std::move(command), launch);
    }
    CapturedChild(const CapturedChild&) = delete;
    CapturedChild& operator=(const CapturedChild&) = delete;

    Outcome wait() {
        Outcome outcome;
        outcome.status = waitForChild(pid_).status();
        outcome.out = readFile(capture_ / "stdout");
        outcome.err = readFile(capture_ / "stderr");
        return outcome;
    }

  private:
    TempFolder capture_;
    pid_t pid_ = -1;
};

// Runs tolvane with `arguments` in `workDir` and keeps what it writes.
inline Outcome runTolvaneIn(const std::filesystem::path& workDir,
                            const std::vector<std::string>& arguments, Launch launch = {}) {
    launch.workDir = workDir;
    return CapturedChild(tolvaneCommand(arguments), std::move(launch)).wait();
}

// Prepare steps for Launch::prepare.
// Limits the size of every file the child writes to `bytes` (RLIMIT_FSIZE).
inline std::function<bool()> limitFileSize(rlim_t bytes) {
    return [bytes] {
        const rlimit limit{bytes, bytes};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
}

// Drops to user and group `id`, without supplementary groups.
inline std::function<bool()> runAsUser(uid_t id) {
    return [id] { return ::setgroups(0, nullptr) == 0 && ::setgid(id) == 0 && ::setuid(id) == 0; };
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The options of a run, `--jobs N` when given, and `--report` with `report`.
inline std::vector<std::string> runArguments(std::vector<std::string> options,
                                             const std::string& report, int jobs = 0) {
    if (jobs > 0) options.insert(options.end(), {"--jobs", std::to_string(jobs)});
    options.insert(options.end(), {"--report", report});
    return options;
}

// Waits until no writer holds the file's lock: a text still being completed
// by a writer child of a killed run holds it until the text is done.
inline void waitForWriters(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return; // killed before its first write
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    ::close(fd);
}

// Waits until `seen()` holds, looking every millisecond; false when it still
// does not after `seconds`.
inline bool waitUntil(const std::function<bool()>& seen, double seconds = 60.0) {
    const auto started = std::chrono::steady_clock::now();
    while (!seen()) {
        if (secondsSince(started) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the file holds at least `bytes` bytes; false after 30 s.
inline bool waitForSize(const std::string& path, std::size_t bytes) {
    return waitUntil([&] { return readFile(path).size() >= bytes; }, 30.0);
}

// Waits until the file holds `text`; false after 60 s.
inline bool waitForText(const std::string& path, const std::string& text) {
    return waitUntil([&] { return readFile(path).find(text) != std::string::npos; });
}

// Whether process `pid` runs the tolvane executable (and no longer the test
// that started it).
inline bool runsTolvane(pid_t pid) {
    std::error_code error;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && exe == std::filesystem::canonical(TOLVANE_BINARY, error);
}

// Whether process `pid` has the file at `path` open.
inline bool hasOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::canonical(path, error);
    if (error) return false;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) return true;
    }
    return false;
}

} // namespace tolvane_test
