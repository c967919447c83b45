#include "io/spool.hpp"
#include "io/system_calls.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tolvane {

namespace {

constexpr std::size_t READ_SIZE = 65536;

// An unlinked temporary file in $TMPDIR (or /tmp), or -1: one made without a
// name where the file system can (nothing then is left by a kill), else one
// removed as soon as it is made.
int temporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    const int unnamed = io_call::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
    path += "/tolvane-spool-XXXXXX";
    const int fd = io_call::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) (void)io_call::unlink(path.c_str());
    return fd;
}

} // namespace

Spool::~Spool() {
    if (fd_ >= 0) ::close(fd_);
}

void Spool::append(std::string_view text) {
    memory_.append(text);
    if (memory_.size() >= memoryLimit_ && !memoryOnly_) spill();
}

void Spool::append(const Spool& other) {
    (void)other.forEachPiece([this](std::string_view piece) {
        append(piece);
        return true;
    });
}

void Spool::spill() {
    if (fd_ < 0) fd_ = temporaryFile();
    if (fd_ < 0) {
        // No room for a file: the text stays in memory, as it would without one.
        memoryOnly_ = true;
        return;
    }
    std::size_t written = 0;
    while (written < memory_.size()) {
        const ssize_t n = io_call::write(fd_, memory_.data() + written, memory_.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full disk: what went stays in the file, the rest in memory.
            memoryOnly_ = true;
            break;
        }
    }
    spilled_ += written;
    memory_.erase(0, written);
}

bool Spool::forEachPiece(const std::function<bool(std::string_view)>& write) const {
    if (spilled_ > 0) {
        const auto buffer = std::make_unique<char[]>(READ_SIZE);
        std::uint64_t at = 0;
        while (at < spilled_) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(READ_SIZE, spilled_ - at));
            const ssize_t n = io_call::pread(fd_, buffer.get(), want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO; // the file is shorter than what was written to it
                return false;
            }
            if (!write(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return false;
            at += static_cast<std::uint64_t>(n);
        }
    }
    return memory_.empty() || write(memory_);
}

} // namespace tolvane
