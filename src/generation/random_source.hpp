#pragma once

#include <cstdint>

namespace tolvane {

// The linear congruential generator behind every random choice: a 32-bit state,
// 1 before any seeding, stepped as state * 214013 + 2531011 (mod 2^32); a draw is
// bits 16 to 30 of the new state, 0 to 32767. Each stage owns one.
class RandomSource {
  public:
    static constexpr std::uint32_t MULTIPLIER = 214013u;
    static constexpr std::uint32_t INCREMENT = 2531011u;

    // The draw that a step to `state` makes.
    static constexpr int drawOf(std::uint32_t state) {
        return static_cast<int>(state >> 16 & 0x7FFFu);
    }

    void seed(std::uint32_t value) { state_ = value; }

    int next() {
        state_ = state_ * MULTIPLIER + INCREMENT;
        return drawOf(state_);
    }

    std::uint32_t state() const { return state_; }

  private:
    std::uint32_t state_ = 1;
};

// The current calendar time in whole seconds since 1970-01-01 UTC, reduced to 32 bits.
std::uint32_t clockSeed();

} // namespace tolvane
