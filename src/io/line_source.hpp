#pragma once
// Reads bytes or a file one line at a time, holding only the line being read
// and a buffer of fixed size, so that a reader of a large file needs little
// memory.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/failure.hpp"

namespace tolvane {

class LineSource {
  public:
    // Reads `bytes`, which must outlive the source.
    explicit LineSource(std::string_view bytes);
    // Opens the file at `path` as readWholeFile does: the open never waits,
    // so that a FIFO that no process writes reads as empty. Fails (exit status
    // 1) with the system's reason.
    static Result<std::unique_ptr<LineSource>> open(const std::string& path);
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // The next line into `line`, without its line feed; `whole` is false for
    // a last line that the bytes end inside. False at the end, or when the
    // file cannot be read further (see failure()).
    bool next(std::string& line, bool& whole);
    // Why reading stopped before the end; nothing when it has not.
    const std::optional<Failure>& failure() const { return failure_; }

  private:
    explicit LineSource(int fd);
    bool refill();

    int fd_ = -1;
    std::string_view bytes_; // the bytes read: all of them, or the buffer's filled part
    std::size_t at_ = 0;     // in bytes_
    std::unique_ptr<char[]> buffer_;
    std::optional<Failure> failure_;
};

} // namespace tolvane
