#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/spool.hpp"
#include "model/failure.hpp"

namespace tolvane {

// The bytes of the whole file at `path`. The open never waits: a FIFO that no
// process writes reads as empty instead of blocking the reader. A file that
// cannot be opened or read fails (exit status 1) with the system's reason.
Result<std::string> readWholeFile(const std::string& path);

// Opens the file at `path` for reading as readWholeFile does, without waiting
// on a FIFO; the descriptor is the caller's to close. Fails (exit status 1)
// with the system's reason.
Result<int> openForReading(const std::string& path);

} // namespace tolvane

namespace tolvane {

// Replaces the file at `path` with `text` so that a reader finds the old file
// or the whole new one, never a part: the text goes to a temporary file beside
// it (one without a name where the file system has them, O_TMPFILE), is
// synced, and is renamed over it. The new file keeps the old one's
// permissions; through a symbolic link the file it names is replaced, the
// link kept. No temporary file is left by a failure nor by SIGINT, SIGTERM or
// SIGHUP, which are held back while it has a name. A path that exists and is
// no regular file (a FIFO, /dev/stdout) is written in place; a FIFO that no
// process reads fails at once. Fails (exit status 1) with the system's
// reason; the old file is then untouched.
std::optional<Failure> replaceFile(const std::string& path, const std::string& text);
// The same with the text of a spool.
std::optional<Failure> replaceFile(const std::string& path, const Spool& text);

} // namespace tolvane

namespace tolvane {

// A file opened for reading as readWholeFile opens it (never waiting on a
// FIFO), closed when the object goes.
class InputFile {
  public:
    // Fails (exit status 1) with the system's reason.
    static Result<InputFile> open(const std::string& path);
    InputFile(InputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Appends the next bytes to `bytes`, up to `most` of them or the file's
    // end. Fails (exit status 1) with the system's reason.
    std::optional<Failure> readInto(std::string& bytes, std::size_t most = std::string::npos);

  private:
    explicit InputFile(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace tolvane
