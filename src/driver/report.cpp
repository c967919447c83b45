#include "driver/report.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {

namespace {

// The length of what std::snprintf put into a buffer of `size` bytes, given
// its result: a text that did not fit was cut short and stays NUL-terminated.
std::size_t formattedLength(int written, std::size_t size) {
    if (written <= 0 || size == 0) return 0;
    return std::min(static_cast<std::size_t>(written), size - 1);
}

} // namespace

namespace {

// Appends formatted lines to a caller's buffer; a text that does not fit is
// cut short and stays NUL-terminated.
class TextWriter {
  public:
    TextWriter(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {
        if (size_ > 0) buffer_[0] = '\0';
    }

    // One line: `format` with `values`, then a line feed.
    template <typename... Values> void line(const char* format, Values... values) {
        // The formats are the constants of report_line.
        // NOLINTNEXTLINE(clang-diagnostic-format-nonliteral)
        put(std::snprintf(buffer_ + length_, size_ - length_, format, values...));
        put(std::snprintf(buffer_ + length_, size_ - length_, "\n"));
    }
    void emptyLine() { put(std::snprintf(buffer_ + length_, size_ - length_, "\n")); }
    // Text that is not a line of its own.
    void text(const char* text) {
        put(std::snprintf(buffer_ + length_, size_ - length_, "%s", text));
    }

    std::size_t length() const { return length_; }

  private:
    void put(int written) { length_ += formattedLength(written, size_ - length_); }

    char* buffer_;
    std::size_t size_;
    std::size_t length_ = 0;
};

} // namespace

std::size_t formatReportHeader(const ExperimentSettings& settings, char* buffer, std::size_t size) {
    namespace line = report_line;
    const GenerationSettings& g = settings.generation;
    TextWriter out(buffer, size);
    out.line(line::TITLE);
    out.line(line::INPUT_SERIES, settings.inputSeries.c_str());
    out.line(line::OUTPUT_SERIES, settings.outputSeries.c_str());
    out.line(line::ATTEMPTS, static_cast<long>(settings.attemptsPerStage));
    out.line(line::STEP_LIMIT, settings.stepLimit);
    out.line(line::FREEDOM);
    out.emptyLine();
    out.line(line::CHOICES);
    out.line(line::KIND_SHARES, g.ifShare, g.assignShare);
    out.line(line::COMPARISON_SHARES, g.eqShare, g.gtShare, g.ltShare, g.neShare);
    out.line(line::EXPRESSION_LENGTH, g.expressionLength);
    out.emptyLine();
    out.line(line::SYMBOL_SHARES, g.xSymbolShare, g.parenShare, g.digitShare);
    out.line(line::VARIABLE_SHARES, g.wShare, g.xShare, g.yShare, g.zShare);
    return out.length();
}

std::size_t formatStageSeparator(char* buffer, std::size_t size) {
    TextWriter out(buffer, size);
    out.emptyLine();
    out.emptyLine();
    out.line(report_line::SEPARATOR);
    out.emptyLine();
    return out.length();
}

std::size_t formatImprovementEntry(int stageSize, int attempt, float score, const char* listing,
                                   char* buffer, std::size_t size) {
    TextWriter out(buffer, size);
    out.line(report_line::ATTEMPT, stageSize, attempt);
    out.line(report_line::SCORE, static_cast<double>(score));
    out.text(listing);
    out.emptyLine();
    out.emptyLine();
    return out.length();
}

bool ReportFile::fail(const char* what, const std::string& reason) {
    error_ = "cannot ";
    error_ += what;
    error_ += ' ';
    error_ += noun_;
    error_ += " '" + path_ + "': " + reason;
    return false;
}

bool ReportFile::fail(const char* what, int errorNumber) {
    return fail(what, std::string(std::strerror(errorNumber)));
}

namespace {

// Takes the file's exclusive advisory lock, which every run holds while it
// appends (the close releases it), so that no other run writes between a
// text's first byte and its last, nor while a partial text is taken back.
// Another holder is waited for at most about a second; after that, or where
// locks are not supported, the text is written unlocked: its single write is
// still placed at the end in one piece.
bool lockFile(int fd) {
    const timespec millisecond{0, 1000000};
    for (int tries = 0; tries < 1000; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        ::nanosleep(&millisecond, nullptr);
    }
    return false;
}

// Removes the last `length` bytes written through `fd`, if they are still at
// the end of a regular file. Returns whether it did.
bool takeBack(int fd, std::size_t length) {
    struct stat status {};
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    const auto written = static_cast<off_t>(length);
    return end >= written && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size == end && ::ftruncate(fd, end - written) == 0;
}

// What writing one text did, in numbers only.
struct WriteOutcome {
    int errorNumber = 0;     // errno of the failed write; 0 for one that stopped short
    std::size_t written = 0; // bytes written
    bool takenBack = false;  // whether a partial text was removed again
};

// Writes `text` at the end of the file. One write of the whole text: O_APPEND
// places it at the end as one piece. A write is cut short when the disk fills
// up or a file-size limit is reached; holding the lock, the rest is written
// too, which either completes the text or fails with the reason, and a
// partial text is taken back. Nothing here allocates or takes a lock of the
// process, so a child forked from a process with threads may run it.
WriteOutcome writeText(int fd, const char* text, std::size_t length, bool locked) {
    WriteOutcome outcome;
    while (outcome.written < length) {
        const ssize_t n = ::write(fd, text + outcome.written, length - outcome.written);
        if (n > 0) {
            outcome.written += static_cast<std::size_t>(n);
            if (outcome.written < length && !locked) break;
        } else if (n == 0 || errno != EINTR) {
            outcome.errorNumber = n == 0 ? EIO : errno;
            break;
        }
    }
    if (outcome.written > 0 && outcome.written < length)
        outcome.takenBack = takeBack(fd, outcome.written);
    return outcome;
}

// Whether a text written now would cross a page boundary of the file. The
// kernel copies a write page by page and, when the writing process is
// killed, stops at a page boundary, leaving part of the text; a text within
// one page is written whole or not at all.
bool crossesPage(int fd, std::size_t length) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return static_cast<std::size_t>(status.st_size) % page + length > page;
}

// What the writing child is given and hands back.
struct ChildWrite {
    int fd;
    const char* text;
    std::size_t length;
    WriteOutcome outcome;
};

// The child's whole life. Not instrumented by AddressSanitizer, which would
// take the child's own stack for a broken one when it ends.
__attribute__((no_sanitize("address"))) int childMain(void* argument) {
    auto* work = static_cast<ChildWrite*>(argument);
    work->outcome = writeText(work->fd, work->text, work->length, true);
    ::_exit(0);
    return 0; // not reached
}

// writeText in a child process, which a kill of this process does not stop.
// The child shares this process's memory, and the calling thread waits until
// it has exited (as posix_spawn starts its children), so nothing is copied:
// it reads the text where it is and leaves its outcome beside it. Its stack is
// its own, as it must be while this thread's waits.
WriteOutcome writeTextInChild(int fd, const char* text, std::size_t length) {
    constexpr std::size_t STACK_SIZE = std::size_t{64} * 1024;
    alignas(16) static thread_local char stack[STACK_SIZE];
    ChildWrite work{fd, text, length, {}};
    work.outcome.errorNumber = EIO; // stays if the child ends without a word
    const pid_t child =
        ::clone(childMain, stack + STACK_SIZE, CLONE_VM | CLONE_VFORK | SIGCHLD, &work);
    if (child < 0) return writeText(fd, text, length, true);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return work.outcome;
}

} // namespace

bool ReportFile::append(const char* text, std::size_t length) {
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return fail("open", errno);
    const bool locked = lockFile(fd);
    // The child writes through this descriptor, under the lock taken here.
    const WriteOutcome outcome = locked && crossesPage(fd, length)
                                     ? writeTextInChild(fd, text, length)
                                     : writeText(fd, text, length, locked);
    if (outcome.written < length) {
        std::string why = outcome.errorNumber != 0
                              ? std::string(std::strerror(outcome.errorNumber))
                              : "the write stopped after " + std::to_string(outcome.written) +
                                    " of " + std::to_string(length) + " bytes";
        if (outcome.written > 0 && !outcome.takenBack)
            why += " (a partial text of " + std::to_string(outcome.written) +
                   " bytes remains at its end)";
        ::close(fd);
        return fail("write", why);
    }
    if (::close(fd) != 0) return fail("close", errno);
    return true;
}

bool ReportFile::writeReportHeader(const ExperimentSettings& settings) {
    char text[HEADER_TEXT_SIZE];
    return append(text, formatReportHeader(settings, text, sizeof text));
}

bool ReportFile::writeStageSeparator() {
    char text[128];
    return append(text, formatStageSeparator(text, sizeof text));
}

bool ReportFile::writeImprovementEntry(int stageSize, int attempt, float score,
                                       const char* listing) {
    char text[ENTRY_TEXT_SIZE];
    return append(text,
                  formatImprovementEntry(stageSize, attempt, score, listing, text, sizeof text));
}

} // namespace tolvane
