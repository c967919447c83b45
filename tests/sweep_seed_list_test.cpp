// The seed list of a sweep and its shards.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "records/seed_list.hpp"
#include "support/failure_text.hpp"

namespace {

using tolvane::SeedList;

// A failed parse is recorded without ending the test, since gtest's fatal assertions need a
// function returning void. The caller then goes on with a default-made list instead of
// dereferencing a result that holds none.
SeedList parsed(const std::string& text) {
    auto list = SeedList::parse(text);
    EXPECT_TRUE(list) << text << ": " << tolvane_test::failureText(list);
    return list ? *list : SeedList{};
}

// Walks the positions from 0 to size() - 1 and holds a number per seed, so it suits short lists
// only; the full 32-bit range is probed through at() instead.
std::vector<std::uint32_t> seedsOf(const SeedList& list) {
    std::vector<std::uint32_t> seeds;
    for (std::uint64_t i = 0; i < list.size(); ++i)
        seeds.push_back(list.at(i));
    return seeds;
}

TEST(SeedListTest, ReadsRangesAndListsIntoSortedMergedRanges) {
    struct Case {
        std::string text;
        std::string normal; // the list as text() writes it
        // Needs 64 bits: the range 0-4294967295 holds 4294967296 seeds, one more than a 32-bit
        // count can express.
        std::uint64_t size;
    };
    const Case cases[] = {
        {"7", "7", 1},
        {"0-99,500,1000-1099", "0-99,500,1000-1099", 201},
        {"5-5", "5", 1},
        {"500,0-99", "0-99,500", 101}, // sorted
        {"0-10,5-20,3", "0-20", 21},   // overlaps and repeats count once
        {"1,2,3,7,4", "1-4,7", 5},     // neighbours join
        {"10-19,0-9,20-29", "0-29", 30},
        {"4294967295", "4294967295", 1},
        {"0-4294967295", "0-4294967295", 4294967296ULL},
        {"4294967290-4294967295,0", "0,4294967290-4294967295", 7},
    };
    for (const Case& c : cases) {
        const SeedList list = parsed(c.text);
        EXPECT_EQ(list.text(), c.normal) << c.text;
        EXPECT_EQ(list.size(), c.size) << c.text;
    }
    EXPECT_EQ(seedsOf(parsed("3,0-1,9")), (std::vector<std::uint32_t>{0, 1, 3, 9}));
    // In this range position and seed are the same number, so the last position must give the
    // largest 32-bit seed.
    const SeedList wide = parsed("0-4294967295");
    EXPECT_EQ(wide.at(4294967295ULL), 4294967295U);
    EXPECT_EQ(wide.at(123456789), 123456789U);
}

TEST(SeedListTest, RefusesBadListsWithTheReason) {
    struct Case {
        std::string text;
        std::string said; // part of the error
    };
    // An item is split at its first hyphen, so "1-2-3" is reported for its upper end '2-3'. The
    // 23-digit number exceeds even 64 bits and must still be refused as out of range, not wrapped
    // into a valid seed.
    const Case cases[] = {
        {"", "empty"},
        {"5-1", "runs backwards; write 1-5"},
        {"1,,2", "empty item"},
        {"1,", "empty item"},
        {",1", "empty item"},
        {"-5", "not a seed"},
        {"5-", "not a seed"},
        {"1-2-3", "'2-3' is not a seed"},
        {"4294967296", "out of range"},
        {"0-99999999999999999999999", "out of range"},
        {"0x10", "'0x10' is not a seed"},
        {" 1", "not a seed"},
        {"+1", "not a seed"},
        {"1.5", "not a seed"},
    };
    for (const Case& c : cases) {
        // A list accepted by mistake has no failure text, so the search below finds nothing and
        // the case fails.
        const std::string error = tolvane_test::failureText(SeedList::parse(c.text));
        EXPECT_NE(error.find(c.said), std::string::npos) << c.text << ": " << error;
    }
}

TEST(SeedListTest, ContainsExactlyItsSeeds) {
    const SeedList list = parsed("0-9,20,30-39");
    // Running to 49 covers both edges of each range, the gaps between them and the seeds past the
    // end.
    for (std::uint32_t seed = 0; seed < 50; ++seed)
        EXPECT_EQ(list.contains(seed), seed < 10 || seed == 20 || (seed >= 30 && seed < 40))
            << seed;
    EXPECT_FALSE(parsed("5").contains(4294967295U));
}

TEST(SeedListTest, ShardsAreDisjointBalancedAndTogetherTheWholeList) {
    for (const char* text : {"0-99", "0-9,500,1000-1006", "3", "0-6"}) {
        const SeedList list = parsed(text);
        for (std::uint64_t count : {1, 2, 3, 4, 7, 16}) {
            // A multiset keeps repeats, so a seed handed to two shards shows up as an extra entry.
            // Its ascending order matches the order of the list's own seeds.
            std::multiset<std::uint32_t> all;
            // Both start at the opposite extreme so that the first shard replaces them. With the
            // single seed "3" in 16 shards, 15 are empty and the sizes are 0 and 1.
            std::uint64_t least = list.size();
            std::uint64_t most = 0;
            for (std::uint64_t k = 0; k < count; ++k) {
                const SeedList part = list.shard(k, count);
                for (std::uint32_t seed : seedsOf(part))
                    all.insert(seed);
                least = std::min(least, part.size());
                most = std::max(most, part.size());
            }
            const std::vector<std::uint32_t> expected = seedsOf(list);
            EXPECT_EQ(std::vector<std::uint32_t>(all.begin(), all.end()), expected)
                << text << " in " << count;
            EXPECT_LE(most - least, 1u) << text << " in " << count;
        }
    }
    // The 201 seeds make three shards of 67. Shard 1 takes positions 67 to 133: 33 seeds from
    // 67-99, the single 500, and 33 from 1000-1032.
    EXPECT_EQ(parsed("0-99,500,1000-1099").shard(1, 3).text(), "67-99,500,1000-1032");
    // 4294967296 / 1000000 is about 4294.97, so balanced shards hold 4294 or 4295 seeds.
    EXPECT_EQ(parsed("0-4294967295").shard(999999, 1000000).size(), 4295u);
}

TEST(SeedListTest, ReadsShardsAndRefusesBadOnes) {
    const auto shard = tolvane::parseShard("2/5");
    ASSERT_TRUE(shard) << tolvane_test::failureText(shard);
    EXPECT_EQ(shard->index, 2u);
    EXPECT_EQ(shard->count, 5u);
    EXPECT_TRUE(tolvane::parseShard("0/1"));
    struct Case {
        std::string text;
        std::string said;
    };
    // K counts from 0, so 3/3 is already past the last shard. A count of 0 is refused as no shard
    // at all, not by the K below N rule, which could offer no valid K.
    const Case cases[] = {
        {"3/3", "K must be below N (0 to 2)"},
        {"0/0", "not a shard"},
        {"1", "not a shard"},
        {"a/3", "not a shard"},
        {"-1/3", "not a shard"},
        {"1/", "not a shard"},
        {"1/2/3", "not a shard"},
        {"0/1000001", "not a shard"},
    };
    for (const Case& c : cases) {
        const std::string error = tolvane_test::failureText(tolvane::parseShard(c.text));
        EXPECT_NE(error.find(c.said), std::string::npos) << c.text << ": " << error;
    }
}

} // namespace
