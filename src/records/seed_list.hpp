#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/failure.hpp"

namespace tolvane {

// A set of seeds, kept as sorted, disjoint, non-adjacent ranges, so that
// "0-4294967295" costs no more than "7". Positions count the seeds in
// ascending order from 0.
class SeedList {
  public:
    struct Range {
        std::uint32_t first = 0;
        std::uint32_t last = 0; // inclusive
    };

    // Reads a list such as "0-99,500,1000-1099": decimal seeds and ranges
    // A-B (A <= B) of 0 to 4294967295, separated by commas, nothing else.
    // Overlapping and repeated items name their seeds once. A bad text fails
    // (exit status 2) with what is wrong.
    static Result<SeedList> parse(const std::string& text);

    // The items of such a list in the order given, repeats kept (the
    // experiment seeds its stages with them in that order).
    static Result<std::vector<Range>> items(const std::string& text);

    // The K-th of N shares (0-based K < N): the positions from floor(K*T/N)
    // to floor((K+1)*T/N) - 1 of the T seeds. The N shares are disjoint and
    // together hold every seed; their sizes differ by at most one.
    SeedList shard(std::uint64_t index, std::uint64_t count) const;

    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The seed at `position` (< size()).
    std::uint32_t at(std::uint64_t position) const;
    bool contains(std::uint32_t seed) const;
    const std::vector<Range>& ranges() const { return ranges_; }

    // The list in the form parse reads, such as "0-99,500".
    std::string text() const;

  private:
    void add(Range range); // keeps the ranges sorted and merged
    void recount();

    std::vector<Range> ranges_;
    std::vector<std::uint64_t> before_; // seeds in the ranges before each range
    std::uint64_t size_ = 0;
};

// One share of a sweep, as --shard K/N gives it.
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t count = 1;
};

// Reads "K/N" with 0 <= K < N and 1 <= N <= 1000000; a bad text fails.
Result<Shard> parseShard(const std::string& text);

} // namespace tolvane
