/*
 * Splits bytes into lines with one loop for both kinds of source. next() takes lines out of bytes_
 * from at_ on and calls refill() once they are used up; for a source over given bytes, which has
 * no descriptor, refill() just reports the end.
 */
#include "io/line_source.hpp"
#include "io/read_file.hpp"
#include "io/system_calls.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tolvane {

namespace {

constexpr std::size_t BUFFER_SIZE = 65536;

} // namespace

LineSource::LineSource(std::string_view bytes) : bytes_(bytes) {}

// Takes over the descriptor, which the destructor closes.
LineSource::LineSource(int fd) : fd_(fd), buffer_(std::make_unique<char[]>(BUFFER_SIZE)) {}

LineSource::~LineSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<LineSource>> LineSource::open(const std::string& path) {
    const Result<int> fd = openForReading(path);
    if (!fd) return fd.failure();
    return std::unique_ptr<LineSource>(new LineSource(*fd));
}

// Overwrites the buffer that bytes_ views, so it may run only when at_ has reached the end.
bool LineSource::refill() {
    if (fd_ < 0 || failure_) return false;
    for (;;) {
        const ssize_t n = io_call::read(fd_, buffer_.get(), BUFFER_SIZE);
        if (n > 0) {
            bytes_ = std::string_view(buffer_.get(), static_cast<std::size_t>(n));
            at_ = 0;
            return true;
        }
        if (n == 0) return false;
        if (errno != EINTR) {
            failure_ = Failure::unreadable(std::strerror(errno));
            return false;
        }
    }
}

bool LineSource::next(std::string& line, bool& whole) {
    line.clear();
    for (;;) {
        if (at_ >= bytes_.size() && !refill()) {
            // The end, or a last line without its line feed.
            whole = false;
            // "ab\ncd" gives "ab" whole, then "cd" not whole, then false. After a read failure the
            // part gathered so far is not reported as a line.
            return !line.empty() && !failure_;
        }
        const std::string_view rest = bytes_.substr(at_);
        const std::size_t end = rest.find('\n');
        if (end != std::string_view::npos) {
            line.append(rest.substr(0, end));
            at_ += end + 1;
            whole = true;
            return true;
        }
        // No line feed yet: the line goes on in the next buffer, so it may be longer than
        // BUFFER_SIZE.
        line.append(rest);
        at_ = bytes_.size();
    }
}

} // namespace tolvane
