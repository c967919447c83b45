#include "io/append_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/printable.hpp"
#include "io/stop_signals.hpp"
#include "io/system_calls.hpp"

namespace tolvane {

Failure AppendFile::fail(const char* what, const std::string& reason) const {
    std::string message = "cannot ";
    message += what;
    message += ' ';
    message += noun_;
    message += " '" + path_ + "': " + reason;
    return Failure::write(std::move(message));
}

Failure AppendFile::fail(const char* what, int errorNumber) const {
    return fail(what, std::string(std::strerror(errorNumber)));
}

Failure AppendFile::truncated(off_t size) const {
    return fail("write", "the file was truncated during the run (to " + std::to_string(size) +
                             " bytes; this run had written up to " + std::to_string(end_) + ")");
}

Failure AppendFile::stoppedWaiting() {
    stopped_ = true;
    const int signal = stopSignal_ != nullptr ? stopSignal_->load(std::memory_order_relaxed) : 0;
    return Failure{"stopped by " + signalName(signal) + " while waiting for " + noun_ + " '" +
                       path_ + "'",
                   128 + signal};
}

namespace {

// Removes the last `length` bytes written through `fd`, if they are still at
// the end of a regular file. Returns whether it did.
bool takeBack(int fd, std::size_t length) {
    struct stat status {};
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    const auto written = static_cast<off_t>(length);
    return end >= written && io_call::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size == end && io_call::ftruncate(fd, end - written) == 0;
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
        const ssize_t n = io_call::write(fd, text + outcome.written, length - outcome.written);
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

// The size of a regular file, or -1.
off_t regularFileSize(int fd) {
    struct stat status {};
    if (io_call::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

// Whether a text written now would cross a page boundary of the file. The
// kernel copies a write page by page and, when the writing process is
// killed, stops at a page boundary, leaving part of the text; a text within
// one page is written whole or not at all.
bool crossesPage(int fd, std::size_t length) {
    const off_t size = regularFileSize(fd);
    if (size < 0) return false;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return static_cast<std::size_t>(size) % page + length > page;
}

// Exit statuses of the writing child: CHILD_WROTE, or the errno of the failed
// write, or CHILD_STOPPED_SHORT for one that failed without an errno that fits.
constexpr int CHILD_WROTE = 0;
constexpr int CHILD_STOPPED_SHORT = 255;

// What the writing child is given.
struct ChildWrite {
    int fd;
    const char* text;
    std::size_t length;
};

// The child's whole life. Not instrumented by AddressSanitizer, which would
// take the child's own stack for a broken one when it ends. First it leaves
// the process group and session, so that a signal sent to the group (Ctrl-C
// in a terminal, `kill -- -PGID`, a service manager's stop) does not reach it;
// it starts with every signal blocked, so none arrives before. A SIGKILL for
// the group in between finds it before its first byte.
__attribute__((no_sanitize("address"))) int childMain(void* argument) {
    const auto* work = static_cast<const ChildWrite*>(argument);
    if (::setsid() < 0) (void)::setpgid(0, 0);
    // Its copies of every other descriptor go: a claim (see AppendFile::claim)
    // ends with the process that made it, not with this write.
    const auto fd = static_cast<unsigned>(work->fd);
    if (fd > 3) (void)::close_range(3, fd - 1, 0);
    (void)::close_range(fd + 1, ~0U, 0);
    const WriteOutcome outcome = writeText(work->fd, work->text, work->length, true);
    if (outcome.written == work->length) ::_exit(CHILD_WROTE);
    const bool fits = outcome.errorNumber > 0 && outcome.errorNumber < CHILD_STOPPED_SHORT;
    ::_exit(fits ? outcome.errorNumber : CHILD_STOPPED_SHORT);
    return 0; // not reached
}

// writeText in a child process, which a kill of this process or of its group
// does not stop. The child shares this process's memory, and the calling
// thread waits until it has exited (as posix_spawn starts its children), so
// nothing is copied: it reads the text where it is. Its stack is its own, as
// it must be while this thread's waits. The outcome comes back in its exit
// status and the file's length, which also serve where the memory is not
// shared after all (under valgrind the child is a copy). A child that cannot
// be started, or ends without saying how the write went, leaves the text to
// be written here.
WriteOutcome writeTextInChild(int fd, const char* text, std::size_t length) {
    constexpr std::size_t STACK_SIZE = std::size_t{64} * 1024;
    alignas(16) static thread_local char stack[STACK_SIZE];
    ChildWrite work{fd, text, length};
    const off_t before = regularFileSize(fd);
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child =
        ::clone(childMain, stack + STACK_SIZE, CLONE_VM | CLONE_VFORK | SIGCHLD, &work);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) return writeText(fd, text, length, true);
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    const bool reported = waited == child && WIFEXITED(status);
    const off_t after = regularFileSize(fd);
    const std::size_t grown =
        after > before && before >= 0 ? static_cast<std::size_t>(after - before) : 0;
    if (reported && WEXITSTATUS(status) == CHILD_WROTE) return {0, length, false};
    if (!reported && grown == length) return {0, length, false};
    WriteOutcome outcome;
    outcome.written = grown;
    // The child takes back its own partial text; one it could not is tried again.
    if (grown > 0) outcome.takenBack = takeBack(fd, grown);
    if (!reported) {
        // The child never wrote or was stopped part way: write it here.
        if (grown > 0 && !outcome.takenBack) return outcome;
        return writeText(fd, text, length, true);
    }
    if (WEXITSTATUS(status) != CHILD_STOPPED_SHORT) outcome.errorNumber = WEXITSTATUS(status);
    return outcome;
}

// Whether `signal` asks to stop.
bool stopRequested(const std::atomic<int>* signal) {
    return signal != nullptr && signal->load(std::memory_order_relaxed) != 0;
}

} // namespace

bool AppendFile::lock(int fd, bool& locked) {
    // Tried every millisecond for a second, then every 10 ms, until the
    // other holder lets go. A run that is stopped meanwhile gives up.
    const auto started = std::chrono::steady_clock::now();
    const auto patience = std::chrono::seconds(1);
    locked = false;
    for (;;) {
        if (io_call::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true; // no locks here: written unlocked
        if (stopRequested(stopSignal_)) return false;
        const bool patient = std::chrono::steady_clock::now() - started < patience;
        if (!patient && !lockWaitNoticed_ && notices_ != nullptr) {
            // A courtesy: a failing stderr does not stop the run.
            (void)std::fprintf(notices_,
                               "tolvane: waiting for %s '%s': another process holds its lock\n",
                               noun_, printableText(path_).c_str());
            (void)std::fflush(notices_);
            lockWaitNoticed_ = true;
        }
        const timespec pause{0, patient ? 1000000L : 10000000L};
        ::nanosleep(&pause, nullptr);
    }
}

int AppendFile::open(std::optional<Failure>& failure) {
    if (held_ >= 0) return held_;
    // O_NONBLOCK: a FIFO without a reader fails with ENXIO instead of waiting
    // for one. A later open never creates the file: it must still be there.
    const int create = opened_ ? 0 : O_CREAT;
    int fd = -1;
    do {
        fd = io_call::open(path_.c_str(),
                           O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | create, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENXIO)
            failure = fail("open", "no process is reading it");
        else if (errno == ENOENT && opened_)
            failure = fail("write", "the file was moved or deleted during the run");
        else
            failure = fail("open", errno);
        return -1;
    }
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ||
        io_call::fstat(fd, &status) != 0) {
        failure = fail("open", errno);
        ::close(fd);
        return -1;
    }
    if (!opened_) {
        opened_ = true;
        device_ = status.st_dev;
        inode_ = status.st_ino;
        regular_ = S_ISREG(status.st_mode);
        // A FIFO's reader sees the end of the stream once no writer has it open.
        if (!regular_) held_ = fd;
    } else if (status.st_dev != device_ || status.st_ino != inode_) {
        failure = fail("write", "another file took its place during the run (it was moved or "
                                "deleted); nothing was written to the new one");
        ::close(fd);
        return -1;
    }
    return fd;
}

void AppendFile::done(int fd) const {
    // The lock goes with the close; a held file keeps its descriptor.
    if (fd == held_)
        (void)::flock(fd, LOCK_UN); // an unlock is not a fault to test
    else
        ::close(fd);
}

std::optional<Failure> AppendFile::append(const char* text, std::size_t length) {
    stopped_ = false;
    std::optional<Failure> failure;
    const int fd = open(failure);
    if (fd < 0) return failure;
    bool locked = false;
    if (!lock(fd, locked)) {
        done(fd);
        return stoppedWaiting();
    }
    if (regular_) {
        // Others only ever add to the file; shorter than this run left it, it
        // was truncated, and what this run wrote is gone.
        const off_t size = regularFileSize(fd);
        if (size >= 0 && size < end_) {
            done(fd);
            return truncated(size);
        }
    }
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
        done(fd);
        return fail("write", why);
    }
    if (regular_) {
        // A truncation between the check above and the write leaves the file
        // shorter than this run's texts: the run stops now, not one text later.
        const off_t size = regularFileSize(fd);
        const off_t expected = end_ + static_cast<off_t>(length);
        if (size >= 0 && size < expected) {
            done(fd);
            const Failure shrunk = truncated(std::max<off_t>(0, size - static_cast<off_t>(length)));
            end_ = expected; // and every later text fails as well
            return shrunk;
        }
        end_ = std::max(end_, size);
    }
    if (fd == held_) {
        done(fd);
        return std::nullopt;
    }
    if (::close(fd) != 0) return fail("close", errno);
    return std::nullopt;
}

AppendFile::~AppendFile() {
    if (held_ >= 0) ::close(held_);
    if (claim_ >= 0) ::close(claim_); // the close releases the claim
}

namespace {

// The claim: a write lock on one byte far past any end the file will have,
// held by the open file description (so by every thread, and by no writer
// child that closed its copy). The texts' flock is a lock of its own.
constexpr off_t CLAIM_OFFSET = off_t{1} << 62;

struct flock claimRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = CLAIM_OFFSET;
    range.l_len = 1;
    return range;
}

} // namespace

std::optional<Failure> AppendFile::claim() {
    busy_ = false;
    struct stat before {};
    const bool existed = io_call::stat(path_.c_str(), &before) == 0;
    std::optional<Failure> failure;
    const int fd = open(failure);
    if (fd < 0) return failure;
    created_ = !existed;
    if (!regular_) return std::nullopt; // held open by open()
    struct flock range = claimRange(F_WRLCK);
    // A run that was just killed may hold its claim a moment longer, while the
    // system closes its files; a live run holds it for good.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (io_call::fcntlLock(fd, F_OFD_SETLK, &range) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) {
            if (std::chrono::steady_clock::now() < giveUp && !stopRequested(stopSignal_)) {
                const timespec pause{0, 5000000L};
                ::nanosleep(&pause, nullptr);
                continue;
            }
            ::close(fd);
            busy_ = true;
            return fail("open", "another run is writing it (it holds the file for its whole run)");
        }
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) break; // no such locks here
        const int error = errno;
        ::close(fd);
        return fail("lock", error);
    }
    claim_ = fd;
    return std::nullopt;
}

off_t AppendFile::claimedSize() const {
    return claim_ >= 0 ? regularFileSize(claim_) : -1;
}

std::optional<Failure> AppendFile::holdTextLock() {
    stopped_ = false;
    if (claim_ < 0) return std::nullopt;
    bool locked = false;
    if (!lock(claim_, locked)) return stoppedWaiting();
    return std::nullopt;
}

void AppendFile::releaseTextLock() {
    if (claim_ >= 0) (void)::flock(claim_, LOCK_UN); // an unlock is not a fault to test
}

} // namespace tolvane
