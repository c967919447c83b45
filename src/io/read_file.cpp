#include "io/read_file.hpp"
#include "io/system_calls.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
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

std::optional<Failure> writeAll(int fd, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = io_call::write(fd, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return Failure::write(n == 0 ? std::string("the write stopped") : std::strerror(errno));
        }
    }
    return std::nullopt;
}

// Writes every piece that `pieces` hands on to `fd`.
std::optional<Failure> writePieces(int fd, const Pieces& pieces) {
    std::optional<Failure> failure;
    const bool ok = pieces([&](std::string_view piece) {
        failure = writeAll(fd, piece);
        return !failure;
    });
    // A spool that cannot be read back says why in errno.
    if (!ok && !failure) failure = Failure::write(std::strerror(errno));
    return failure;
}

std::optional<Failure> replaceWith(const std::string& path, const Pieces& pieces) {
    struct stat status {};
    if (io_call::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        const int fd = io_call::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_TRUNC);
        if (fd < 0) return Failure::write(std::strerror(errno));
        std::optional<Failure> failure = writePieces(fd, pieces);
        if (::close(fd) != 0 && !failure) failure = Failure::write(std::strerror(errno));
        return failure;
    }
    const std::filesystem::path target(path);
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-XXXXXX";
    std::string temporary = (target.parent_path() / name).string();
    const int fd = io_call::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Failure::write(std::strerror(errno));
    // The new file gets the permissions a plain create would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    std::optional<Failure> failure = writePieces(fd, pieces);
    if (!failure && io_call::fsync(fd) != 0) failure = Failure::write(std::strerror(errno));
    if (::close(fd) != 0 && !failure) failure = Failure::write(std::strerror(errno));
    if (!failure && io_call::rename(temporary.c_str(), path.c_str()) != 0)
        failure = Failure::write(std::strerror(errno));
    if (failure) (void)io_call::unlink(temporary.c_str());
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
