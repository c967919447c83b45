#include "io/read_file.hpp"
#include "io/file_identity.hpp"
#include "io/system_calls.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

Result<int> openForReading(const std::string& path) {
    int fd = -1;
    do {
        fd = io_call::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failure::unreadable(std::strerror(errno));
    // Blocking again: a FIFO's writer is then read to its end.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

Result<InputFile> InputFile::open(const std::string& path) {
    const Result<int> fd = openForReading(path);
    if (!fd) return fd.failure();
    return InputFile(*fd);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<Failure> InputFile::readInto(std::string& bytes, std::size_t most) {
    char buffer[65536];
    while (most > 0) {
        const ssize_t n = io_call::read(fd_, buffer, std::min(most, sizeof buffer));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure::unreadable(std::strerror(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        most -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

Result<std::string> readWholeFile(const std::string& path) {
    Result<InputFile> file = InputFile::open(path);
    if (!file) return file.failure();
    std::string bytes;
    if (auto failure = file->readInto(bytes)) return *failure;
    return bytes;
}

} // namespace tolvane

namespace tolvane {

namespace {

// A text handed on piece by piece to a writer, in order; false when the
// writer fails or the text cannot be had (errno then says why).
using Pieces = std::function<bool(const std::function<bool(std::string_view)>&)>;

// Repeats until everything is written, since one write may take only part: if 4 of 10 bytes go
// through, the next call starts at offset 4 with 6 left. An empty text succeeds without a write.
std::optional<Failure> writeAll(int fd, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = io_call::write(fd, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that returns 0 sets no errno, so it gets a reason of its own.
            return Failure::write(n == 0 ? std::string("the write stopped") : std::strerror(errno));
        }
    }
    return std::nullopt;
}

// Writes every piece that `pieces` hands on to `fd`.
std::optional<Failure> writePieces(int fd, const Pieces& pieces) {
    std::optional<Failure> failure;
    const bool ok = pieces([&](std::string_view piece) {
        // Kept outside the lambda because the callback can only return a bool; false tells the
        // source to hand on no more pieces.
        failure = writeAll(fd, piece);
        return !failure;
    });
    // A spool that cannot be read back says why in errno.
    if (!ok && !failure) failure = Failure::write(std::strerror(errno));
    return failure;
}

// Holds SIGINT, SIGTERM and SIGHUP back in this thread while it lives, so
// that a stop (whose default action ends a verb at once) cannot come while a
// temporary file has a name beside the output; one that came is delivered
// when it goes, after the file is renamed or removed.
class HeldStops {
  public:
    HeldStops() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, signal);
        (void)::pthread_sigmask(SIG_BLOCK, &stops, &before_);
    }
    ~HeldStops() { (void)::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldStops(const HeldStops&) = delete;
    HeldStops& operator=(const HeldStops&) = delete;

  private:
    sigset_t before_{};
};

// A name for a temporary file in `folder` beside `name` that nothing has yet:
// ".NAME.tmp-XXXXXX".
std::string freshName(const std::filesystem::path& folder, const std::string& name) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    std::uint64_t mix = static_cast<std::uint64_t>(::getpid()) << 32 ^
                        static_cast<std::uint64_t>(::time(nullptr)) ^
                        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
        suffix += LETTERS[(mix >> 33) % (sizeof LETTERS - 1)];
    }
    return (folder / ("." + name + ".tmp-" + suffix)).string();
}

// Gives the unnamed file `fd` (O_TMPFILE) the name `to`.
int nameUnnamed(int fd, const std::string& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (io_call::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    // Without /proc: the descriptor itself, which needs CAP_DAC_READ_SEARCH.
    if (errno != ENOENT) return -1;
    return io_call::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
}

std::optional<Failure> replaceWith(const std::string& given, const Pieces& pieces) {
    // Through a symbolic link, the file it names is replaced and the link kept.
    const std::string path = resolvedPath(given).string();
    struct stat status {};
    const bool exists = io_call::stat(path.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead
        // of waiting for one, as a report does.
        const int fd =
            io_call::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_TRUNC | O_NONBLOCK);
        if (fd < 0)
            return Failure::write(errno == ENXIO ? "no process is reading it"
                                                 : std::strerror(errno));
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        std::optional<Failure> failure = writePieces(fd, pieces);
        if (::close(fd) != 0 && !failure) failure = Failure::write(std::strerror(errno));
        return failure;
    }
    // The new file keeps the old one's permissions (and owner, where this
    // process may give it); a new one gets those a plain create gives.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = exists ? status.st_mode & 07777 : 0666 & ~mask;
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();

    // The text goes to a file without a name, which no kill can leave behind;
    // it gets one only just before it is renamed over the output. Where the
    // file system has no such files, it is written under a temporary name
    // with the stops held back until that name is gone (a SIGKILL, which
    // nothing holds back, may then leave it).
    std::optional<HeldStops> held;
    std::string temporary;
    int fd = io_call::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Failure::write(std::strerror(errno));
        held.emplace();
        temporary = (folder / ("." + name + ".tmp-XXXXXX")).string();
        fd = io_call::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return Failure::write(std::strerror(errno));
    }
    (void)::fchmod(fd, mode);
    // Refused unless this process may give the file away: it is then its own.
    if (exists && (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
        ::fchown(fd, status.st_uid, status.st_gid) != 0)
        errno = 0;
    std::optional<Failure> failure = writePieces(fd, pieces);
    if (!failure && io_call::fsync(fd) != 0) failure = Failure::write(std::strerror(errno));
    if (!failure && unnamed) {
        held.emplace();
        for (int tries = 0;; ++tries) {
            temporary = freshName(folder, name);
            if (nameUnnamed(fd, temporary) == 0) break;
            if (errno != EEXIST || tries == 100) {
                failure = Failure::write(std::strerror(errno));
                temporary.clear();
                break;
            }
        }
    }
    if (::close(fd) != 0 && !failure) failure = Failure::write(std::strerror(errno));
    if (!failure && io_call::rename(temporary.c_str(), path.c_str()) != 0)
        failure = Failure::write(std::strerror(errno));
    if (failure && !temporary.empty()) (void)io_call::unlink(temporary.c_str());
    return failure;
}

} // namespace

std::optional<Failure> replaceFile(const std::string& path, const std::string& text) {
    return replaceWith(
        path, [&](const std::function<bool(std::string_view)>& write) { return write(text); });
}

std::optional<Failure> replaceFile(const std::string& path, const Spool& text) {
    return replaceWith(path, [&](const std::function<bool(std::string_view)>& write) {
        return text.forEachPiece(write);
    });
}

} // namespace tolvane
