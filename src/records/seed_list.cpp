/*
 * Parses seed lists and shards, and looks seeds up by position or by value. SeedList::items turns
 * the text into ranges in their given order; parse feeds these to add, which merges them into
 * ranges_, then calls recount, which derives before_ and size_. Since add leaves those two stale,
 * code that changes ranges_ has to call recount before size, at or shard is used. The lookups rely
 * on the ranges being sorted and disjoint.
 */
#include "records/seed_list.hpp"

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

constexpr std::uint64_t SEED_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t SHARD_COUNT_MAX = 1000000;

// Reads a decimal number of digits only, at most `max`.
bool readDecimal(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value is at most max before the next multiplication by
        // 10 and cannot overflow 64 bits with the limits used here. A failed read may still have
        // changed the caller's value.
        if (value > max) return false;
    }
    return true;
}

bool isDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Why `word`, which is not a valid seed, is not one.
std::string seedProblem(const std::string& word) {
    if (isDigits(word))
        return "'" + word + "' is out of range (seeds are 0 to " + std::to_string(SEED_MAX) + ")";
    return "'" + word + "' is not a seed (a decimal whole number from 0 to " +
           std::to_string(SEED_MAX) + ")";
}

} // namespace

Result<std::vector<SeedList::Range>> SeedList::items(const std::string& text) {
    if (text.empty())
        return Failure::usage("the seed list is empty; write seeds and ranges such as 0-99,500");
    std::vector<Range> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty())
            return Failure::usage("an empty item in '" + text +
                                  "'; items are separated by single commas");
        // Only the first dash splits: 1-2-3 gives 1 and 2-3, which then fails as a seed. Without a
        // dash both ends are the same seed. In -5 or 5- one side is empty, so the message quotes
        // the whole item instead.
        const std::size_t dash = item.find('-');
        const std::string firstText = item.substr(0, dash);
        const std::string lastText = dash == std::string::npos ? firstText : item.substr(dash + 1);
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (!readDecimal(firstText, SEED_MAX, first))
            return Failure::usage(seedProblem(firstText.empty() ? item : firstText));
        if (!readDecimal(lastText, SEED_MAX, last))
            return Failure::usage(seedProblem(lastText.empty() ? item : lastText));
        if (last < first) {
            std::string message = "the range '" + item + "' runs backwards; write ";
            message += lastText;
            message += '-';
            message += firstText;
            return Failure::usage(message);
        }
        items.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)});
        if (comma == std::string::npos) break;
        // After a trailing comma this is the text's length, so the next turn finds an empty item
        // and fails.
        start = comma + 1;
    }
    return items;
}

Result<SeedList> SeedList::parse(const std::string& text) {
    const auto items = SeedList::items(text);
    if (!items) return items.failure();
    SeedList list;
    for (const Range& range : *items)
        list.add(range);
    list.recount();
    return list;
}

void SeedList::add(Range range) {
    // Merge with every range that overlaps or touches it.
    auto touches = [](const Range& a, const Range& b) {
        // Widened to 64 bits because 4294967295 + 1 would wrap to 0 in 32. The + 1 makes
        // neighbours merge: 0-4 and 5-9 become 0-9.
        return std::uint64_t{a.first} <= std::uint64_t{b.last} + 1 &&
               std::uint64_t{b.first} <= std::uint64_t{a.last} + 1;
    };
    std::vector<Range> kept;
    kept.reserve(ranges_.size() + 1);
    // One pass is enough although the range grows on the way: a range already kept touches neither
    // the new one nor, as ranges_ holds no neighbours, the one just absorbed.
    for (const Range& r : ranges_) {
        if (touches(r, range)) {
            range.first = std::min(range.first, r.first);
            range.last = std::max(range.last, r.last);
        } else {
            kept.push_back(r);
        }
    }
    const auto at =
        std::lower_bound(kept.begin(), kept.end(), range,
                         [](const Range& a, const Range& b) { return a.first < b.first; });
    kept.insert(at, range);
    ranges_ = std::move(kept);
}

void SeedList::recount() {
    before_.clear();
    size_ = 0;
    for (const Range& r : ranges_) {
        // For 0-99,500 this gives before_ = {0, 100} and a size of 101.
        before_.push_back(size_);
        size_ += std::uint64_t{r.last} - r.first + 1;
    }
}

std::uint32_t SeedList::at(std::uint64_t position) const {
    // The last range that starts at or before the position.
    const auto after = std::upper_bound(before_.begin(), before_.end(), position);
    // before_ starts with 0, so for a position below size() there is always an entry to step back
    // to. In 0-99,500 position 100 lands on the second range, offset 0, and gives 500. On an empty
    // list the index would wrap.
    const auto k = static_cast<std::size_t>(after - before_.begin()) - 1;
    return static_cast<std::uint32_t>(ranges_[k].first + (position - before_[k]));
}

bool SeedList::contains(std::uint32_t seed) const {
    const auto after =
        std::upper_bound(ranges_.begin(), ranges_.end(), seed,
                         [](std::uint32_t s, const Range& r) { return s < r.first; });
    // Only the last range that starts at or before the seed can hold it; when there is none,
    // std::prev must not be reached.
    return after != ranges_.begin() && seed <= std::prev(after)->last;
}

SeedList SeedList::shard(std::uint64_t index, std::uint64_t count) const {
    // T and K+1 are at most 2^32 and N at most 10^6, so the products fit.
    const std::uint64_t begin = size_ * index / count;
    const std::uint64_t end = size_ * (index + 1) / count;
    SeedList part;
    // Cuts the positions [begin, end) out of each range. For 0-4,10-14 and share 1 of 4, begin is
    // 10*1/4 = 2 and end 10*2/4 = 5, which gives the seeds 2-4. The pieces stay in order and
    // apart, so they need no add. With more shares than seeds some shares are empty.
    for (std::size_t k = 0; k < ranges_.size(); ++k) {
        const std::uint64_t rangeBegin = before_[k];
        const std::uint64_t rangeEnd =
            rangeBegin + (std::uint64_t{ranges_[k].last} - ranges_[k].first + 1);
        const std::uint64_t from = std::max(begin, rangeBegin);
        const std::uint64_t to = std::min(end, rangeEnd);
        if (from < to)
            part.ranges_.push_back(
                {static_cast<std::uint32_t>(ranges_[k].first + (from - rangeBegin)),
                 static_cast<std::uint32_t>(ranges_[k].first + (to - 1 - rangeBegin))});
    }
    part.recount();
    return part;
}

std::string SeedList::text() const {
    std::string out;
    for (const Range& r : ranges_) {
        if (!out.empty()) out += ',';
        out += std::to_string(r.first);
        if (r.last != r.first) out += '-' + std::to_string(r.last);
    }
    return out;
}

Result<Shard> parseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    // The test for a missing slash comes first, since npos + 1 would wrap to 0 and read the whole
    // text as the count. A count of 0 is refused because shard divides by it.
    if (slash == std::string::npos || !readDecimal(text.substr(0, slash), SHARD_COUNT_MAX, index) ||
        !readDecimal(text.substr(slash + 1), SHARD_COUNT_MAX, count) || count == 0) {
        return Failure::usage("'" + text + "' is not a shard; write K/N with 0 <= K < N <= " +
                              std::to_string(SHARD_COUNT_MAX) + ", such as 0/4");
    }
    if (index >= count)
        return Failure::usage("'" + text +
                              "': shards are numbered from 0, so K must be below N (0 to " +
                              std::to_string(count - 1) + ")");
    return Shard{index, count};
}

} // namespace tolvane
