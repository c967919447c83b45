#pragma once
// Helpers for tests that run the tolvane executable as a child process and
// read the report it leaves: temporary folders, starting and waiting for the
// child, and splitting a report into its texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvane_test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
            return;
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// The whole file as bytes; empty when the file does not exist.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Exit status of a child that runs a prepare step which cannot be carried out,
// or cannot be started at all. Tests that see it skip instead of failing.
constexpr int CHILD_SETUP_FAILED = 126;

// Starts the tolvane executable with `arguments`, its stderr going to
// `stderrPath`. `prepare` runs in the child after fork and before exec (to set
// a limit or drop privileges); it returns false when it cannot do its part.
inline pid_t startTolvane(const std::vector<std::string>& arguments, const std::string& stderrPath,
                          const std::function<bool()>& prepare = {}) {
    std::vector<std::string> words{TOLVANE_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: only plain system calls from here on.
    const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(CHILD_SETUP_FAILED);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
    }
    if (prepare && !prepare()) ::_exit(CHILD_SETUP_FAILED);
    ::execv(argv[0], argv.data());
    ::_exit(CHILD_SETUP_FAILED);
}

// How a child ended: its exit status, or the signal that ended it (-1 when it
// exited).
struct ChildEnd {
    int exitCode = -1;
    int signal = -1;
    bool exitedWith(int code) const { return signal < 0 && exitCode == code; }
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

inline ChildEnd runTolvane(const std::vector<std::string>& arguments, const std::string& stderrPath,
                           const std::function<bool()>& prepare = {}) {
    return waitForChild(startTolvane(arguments, stderrPath, prepare));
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

// The three kinds of text a report is made of.
enum class TextKind { Header, Separator, Entry };

struct ReportText {
    TextKind kind;
    std::size_t offset; // where the text starts in the report
    std::string text;
};

struct ParsedReport {
    std::vector<ReportText> texts;
    std::size_t parsedLength = 0; // bytes taken up by whole texts, from the start
    std::string problem;          // why parsing stopped before the end; empty if it did not

    // Offsets at which the report may end: its start and the end of every text.
    std::vector<std::size_t> boundaries() const {
        std::vector<std::size_t> ends{0};
        for (const ReportText& t : texts)
            ends.push_back(t.offset + t.text.size());
        return ends;
    }
};

inline const std::string& separatorText() {
    static const std::string text = "\n\n" + std::string(59, '=') + "\n\n";
    return text;
}

namespace detail {

inline bool startsWith(const std::string& text, std::size_t at, const std::string& prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// The line that starts at `at`, without its line feed; `next` becomes the
// offset after the line feed. False when no line feed follows.
inline bool lineAt(const std::string& text, std::size_t at, std::string& line, std::size_t& next) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    next = end + 1;
    return true;
}

// The header: its first line, then thirteen more up to the shares of the
// variables. Returns its length, or 0 when no whole header starts at `at`.
inline std::size_t headerLength(const std::string& report, std::size_t at) {
    if (!startsWith(report, at, "TOLVANE3. Muta una instrucci\xF3n.\n")) return 0;
    std::size_t next = at;
    std::string line;
    for (int i = 0; i < 14; ++i)
        if (!lineAt(report, next, line, next)) return 0;
    if (line.rfind("5. Variables que se asignaran", 0) != 0) return 0;
    return next - at;
}

// An improvement entry: the attempt line, the score line, the listing with
// instructions numbered from 1, and two empty lines. Returns its length, or 0
// when no whole entry starts at `at`.
inline std::size_t entryLength(const std::string& report, std::size_t at) {
    std::size_t next = at;
    std::string line;
    int size = 0;
    int attempt = 0;
    float score = 0.0f;
    char check[128];
    if (!lineAt(report, next, line, next) ||
        std::sscanf(line.c_str(), "======= %d Instrucciones ======= [%d]", &size, &attempt) != 2)
        return 0;
    std::snprintf(check, sizeof check, "======= %d Instrucciones ======= [%d]", size, attempt);
    if (line != check) return 0;
    if (!lineAt(report, next, line, next) ||
        std::sscanf(line.c_str(), "Aproximaci\xF3n: [%f]", &score) != 1)
        return 0;
    for (const char* expected : {"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", ""})
        if (!lineAt(report, next, line, next) || line != expected) return 0;
    for (int number = 1;; ++number) {
        if (!lineAt(report, next, line, next)) return 0;
        if (line == "return Y;") break;
        const std::string label = std::to_string(number) + ": ";
        if (line.rfind(label, 0) != 0 || line.back() != ';') return 0;
    }
    for (const char* expected : {"}", "", ""})
        if (!lineAt(report, next, line, next) || line != expected) return 0;
    return next - at;
}

} // namespace detail

// Splits a report into whole texts from its start, stopping where no whole
// text begins.
inline ParsedReport parseReport(const std::string& report) {
    ParsedReport parsed;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t length = 0;
        TextKind kind = TextKind::Entry;
        if (detail::startsWith(report, at, separatorText())) {
            kind = TextKind::Separator;
            length = separatorText().size();
        } else if ((length = detail::headerLength(report, at)) > 0) {
            kind = TextKind::Header;
        } else {
            length = detail::entryLength(report, at);
        }
        if (length == 0) {
            const std::size_t shown = std::min<std::size_t>(report.size() - at, 60);
            parsed.problem = "no whole text at offset " + std::to_string(at) + ": \"" +
                             report.substr(at, shown) + "\"";
            break;
        }
        parsed.texts.push_back({kind, at, report.substr(at, length)});
        at += length;
    }
    parsed.parsedLength = at;
    return parsed;
}

// The whole report parsed into texts; fails the test if any byte is left over.
inline ParsedReport parseWholeReport(const std::string& report) {
    ParsedReport parsed = parseReport(report);
    EXPECT_EQ(parsed.problem, "");
    EXPECT_EQ(parsed.parsedLength, report.size());
    return parsed;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace tolvane_test
