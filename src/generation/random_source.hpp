#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvane {

// The linear congruential generator behind every random choice: a 32-bit state,
// 1 before any seeding, stepped as state * 214013 + 2531011 (mod 2^32); a draw is
// bits 16 to 30 of the new state, 0 to 32767. Each stage owns one.
class RandomSource {
  public:
    void seed(std::uint32_t value) { state_ = value; }

    int next() {
        if (script_ != nullptr) [[unlikely]]
            return nextScripted();
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

    std::uint32_t state() const { return state_; }

    // Makes the next draws come from `draws`, in order, instead of the
    // generator (the state does not move meanwhile); once they are used up the
    // generator takes over again. The span must outlive those draws.
    void replay(std::span<const int> draws);
    // Number of scripted draws not yet taken.
    std::size_t scriptedDrawsLeft() const {
        return script_ == nullptr ? 0 : scriptSize_ - scriptPos_;
    }

  private:
    int nextScripted();

    std::uint32_t state_ = 1;
    const int* script_ = nullptr;
    std::size_t scriptSize_ = 0;
    std::size_t scriptPos_ = 0;
};

// The current calendar time in whole seconds since 1970-01-01 UTC, reduced to 32 bits.
std::uint32_t clockSeed();

// Seeds `random` with clockSeed().
void reseedFromClock(RandomSource& random);

} // namespace tolvane
