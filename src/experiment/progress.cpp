/*
 * Formats durations and redraws a block of live lines in place on a terminal. shownLines_ ties the
 * calls together: show sets it, and erase uses it to find the block's top and then resets it, so
 * whatever writes must erase first. erase takes no lock itself; its callers hold mutex_.
 */
#include "experiment/progress.hpp"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvane {

std::string durationText(double seconds) {
    // Rounding comes before the choice of unit, so 59.6 gives "1m00s" and not "60s".
    const long long whole = std::llround(std::max(seconds, 0.0));
    char text[64];
    if (whole >= 3600)
        (void)std::snprintf(text, sizeof text, "%lldh%02lldm", whole / 3600, whole / 60 % 60);
    else if (whole >= 60)
        (void)std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
    else
        (void)std::snprintf(text, sizeof text, "%llds", whole);
    return text;
}

std::string timeLeftText(double done, double total, double seconds) {
    if (!(done > 0.0) || !(seconds > 0.0)) return "time left unknown";
    // Assumes the pace so far: 3 of 10 units in 6 seconds leave 7 * 6 / 3, "about 14s left".
    return "about " + durationText(std::max(total - done, 0.0) * seconds / done) + " left";
}

namespace {

std::size_t terminalWidth(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
    return 80;
}

} // namespace

ProgressLines::ProgressLines(std::FILE* stream)
    : stream_(stream), live_(stream != nullptr && ::isatty(::fileno(stream)) == 1),
      width_(live_ ? terminalWidth(stream) : 0) {}

void ProgressLines::erase() {
    if (shownLines_ == 0) return;
    // Back to the start of the block's first line, and everything below it cleared.
    (void)std::fputc('\r', stream_);
    // show ends without a line feed, so the cursor is still on the last line: three lines need two
    // steps up. One line needs none, and terminals commonly take a count of 0 as 1.
    if (shownLines_ > 1) (void)std::fprintf(stream_, "\x1b[%zuA", shownLines_ - 1);
    (void)std::fputs("\x1b[J", stream_);
    shownLines_ = 0;
}

void ProgressLines::keep(const std::string& line) {
    if (stream_ == nullptr) return;
    std::lock_guard lock(mutex_);
    erase();
    (void)std::fprintf(stream_, "%s\n", line.c_str());
    (void)std::fflush(stream_);
}

void ProgressLines::show(const std::vector<std::string>& lines) {
    if (!live_) return;
    std::lock_guard lock(mutex_);
    erase();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line wider than the terminal would wrap, and the block could not
        // be found again.
        const std::string& line = lines[i];
        (void)std::fprintf(stream_, "%s%.*s", i == 0 ? "" : "\n",
                           static_cast<int>(std::min(line.size(), width_ - 1)), line.c_str());
    }
    shownLines_ = lines.size();
    (void)std::fflush(stream_);
}

void ProgressLines::clear() {
    if (!live_) return;
    std::lock_guard lock(mutex_);
    erase();
    (void)std::fflush(stream_);
}

} // namespace tolvane
