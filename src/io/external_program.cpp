/*
 * Starts a program with its standard streams on three pipes, feeds it a text and collects what it
 * answers. filterThrough makes the pipes, spawns the program, closes the ends that now belong to
 * the child and polls until both output pipes have ended; after that it waits for the exit status.
 * That status decides between the collected text and a Failure. Pipe and PipeSignalHeld undo their
 * work in their destructors, so a return on any path closes the descriptors and restores the
 * signal mask.
 */
#include "io/external_program.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tolvane {

namespace {

// A pipe whose ends are closed with it.
struct Pipe {
    // Read end first, write end second; -1 marks an end that is closed or was never opened.
    int ends[2] = {-1, -1};
    Pipe() {
        // Close-on-exec keeps these descriptors out of the started program. The copies that dup2
        // puts on its standard streams do not carry the flag.
        if (::pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return ends[0] >= 0; }
    // May be called again for the same end: the -1 makes the second call do nothing, and takes the
    // end out of the poll loop.
    void closeEnd(int end) {
        if (ends[end] >= 0) ::close(ends[end]);
        ends[end] = -1;
    }
};

// SIGPIPE held back while the program's input is written (it may exit
// before it has read everything), and a pending one taken away after.
class PipeSignalHeld {
  public:
    PipeSignalHeld() {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal_, &before_);
    }
    ~PipeSignalHeld() {
        const timespec none{0, 0};
        // The zero timeout only looks for a pending signal. This must come before the old mask
        // returns, or a SIGPIPE left over from a write would be delivered at that moment.
        while (::sigtimedwait(&pipeSignal_, nullptr, &none) == SIGPIPE) {
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

  private:
    sigset_t pipeSignal_{};
    sigset_t before_{};
};

std::string firstLine(const std::string& text) {
    const std::size_t end = text.find('\n');
    return text.substr(0, end);
}

} // namespace

Result<std::string> filterThrough(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& input, const std::string& package) {
    Pipe in, out, errors;
    if (!in.ok() || !out.ok() || !errors.ok())
        return Failure::write("cannot run " + program + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in.ends[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out.ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, errors.ends[1], STDERR_FILENO);
    // argv points into these strings, so words must stay unchanged until the spawn is over.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The program starts with no signal blocked and the stop signals and
    // SIGPIPE at their default actions, whatever this process holds back.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // A signal this process ignores would stay ignored in the new program, since exec resets only
    // signals that have a handler.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    // The error number is the return value here, not errno.
    const int started =
        ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started == ENOENT)
        return Failure::write(program + " is not installed (Debian's package " + package + ")");
    if (started != 0)
        return Failure::write("cannot run " + program + ": " + std::strerror(started));
    // With a write end of its own still open, this process would never see the output pipes end.
    // With the read end open, writing to a program that has gone would not fail with EPIPE.
    in.closeEnd(0);
    out.closeEnd(1);
    errors.closeEnd(1);

    // Input written and output read side by side, so that neither pipe
    // fills while the other waits.
    const PipeSignalHeld held;
    std::string result, said;
    std::size_t written = 0;
    char buffer[65536];
    if (input.empty()) in.closeEnd(1);
    while (out.ends[0] >= 0 || errors.ends[0] >= 0) {
        pollfd watched[3];
        nfds_t count = 0;
        // The list is built anew each round, because ends closed in the last one must drop out.
        for (const int fd : {out.ends[0], errors.ends[0]})
            if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
        if (in.ends[1] >= 0) watched[count++] = pollfd{in.ends[1], POLLOUT, 0};
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t k = 0; k < count; ++k) {
            const pollfd& w = watched[k];
            // Any event counts, not just the one asked for: a closed pipe may report POLLHUP or
            // POLLERR alone, and the read or write below then finds out.
            if (w.revents == 0) continue;
            if (w.fd == in.ends[1]) {
                const ssize_t n = ::write(w.fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A program that stops reading early (EPIPE) is no failure in itself, as its exit
                // status decides. After the last byte the close is what tells it that the input
                // has ended.
                if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size())
                    in.closeEnd(1);
                continue;
            }
            const ssize_t n = ::read(w.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            const bool isOut = w.fd == out.ends[0];
            if (n <= 0) {
                if (isOut)
                    out.closeEnd(0);
                else
                    errors.closeEnd(0);
                continue;
            }
            (isOut ? result : said).append(buffer, static_cast<std::size_t>(n));
        }
    }
    // The program may close both outputs while it still reads; without this close, waitpid could
    // wait for it forever.
    in.closeEnd(1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return Failure::write("cannot run " + program + ": " + std::strerror(errno));
    // Status 2 with "bad\nmore" on standard error gives "... failed with status 2: bad".
    const std::string reason = said.empty() ? std::string() : ": " + firstLine(said);
    if (WIFSIGNALED(status))
        return Failure::write(program + " was stopped by signal " +
                              std::to_string(WTERMSIG(status)) + reason);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Failure::write(program + " failed with status " +
                              std::to_string(WEXITSTATUS(status)) + reason);
    return result;
}

} // namespace tolvane
