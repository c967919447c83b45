#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

// A time as people plan by: "42s", "3m07s", "2h05m".
std::string durationText(double seconds);

// The time a job has left when `done` of `total` units took `seconds`:
// "about 3m07s left", or "time left unknown" before any unit is done.
std::string timeLeftText(double done, double total, double seconds);

// Progress on a stream, stderr as a rule. On a terminal a block of live lines
// (one per running stage, say) is rewritten in place below the lines that
// stay; elsewhere only the lines that stay are written, one by one, as a log
// wants them. Every call is safe from any thread. Progress is a courtesy: a
// stream that fails stops nothing.
class ProgressLines {
  public:
    // `stream` null: nothing is shown.
    explicit ProgressLines(std::FILE* stream);
    ProgressLines(const ProgressLines&) = delete;
    ProgressLines& operator=(const ProgressLines&) = delete;

    bool shown() const { return stream_ != nullptr; }
    // Whether the stream is a terminal, which shows live lines.
    bool live() const { return live_; }

    // A line that stays; on a terminal it goes above the live block.
    void keep(const std::string& line);
    // On a terminal, replaces the live block with `lines`; elsewhere nothing.
    void show(const std::vector<std::string>& lines);
    // Clears the live block.
    void clear();

  private:
    void erase();

    std::mutex mutex_;
    std::FILE* stream_;
    bool live_;
    std::size_t width_; // of the terminal: longer live lines are cut
    std::size_t shownLines_ = 0;
};

} // namespace tolvane
