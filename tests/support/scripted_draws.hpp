#pragma once

#include <cstddef>
#include <span>

namespace tolvane::testing {

// A source of draws given in advance, for the generators' templates: each
// next() takes the next draw. A draw past the end counts as overdrawn and is 0.
class ScriptedDraws {
  public:
    explicit ScriptedDraws(std::span<const int> draws) : draws_(draws) {}

    int next() {
        if (taken_ == draws_.size()) {
            ++overdrawn_;
            return 0;
        }
        return draws_[taken_++];
    }

    std::size_t left() const { return draws_.size() - taken_; }
    int overdrawn() const { return overdrawn_; }

  private:
    std::span<const int> draws_;
    std::size_t taken_ = 0;
    int overdrawn_ = 0;
};

} // namespace tolvane::testing
