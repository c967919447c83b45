#include <array>
#include <cstdint>
#include <ctime>
#include <vector>

#include <gtest/gtest.h>

#include "generation/random_source.hpp"

namespace tolvane {
namespace {

constexpr std::uint32_t MULTIPLIER = 214013u;
constexpr std::uint32_t INCREMENT = 2531011u;

// Inverse of the multiplier modulo 2^32 (Newton's iteration; each step doubles
// the correct low bits), so that a test can seed the state that steps to a
// chosen one.
constexpr std::uint32_t inverseMultiplier() {
    std::uint32_t inverse = MULTIPLIER;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - MULTIPLIER * inverse;
    return inverse;
}
static_assert(MULTIPLIER * inverseMultiplier() == 1u);

constexpr std::uint32_t predecessorOf(std::uint32_t state) {
    return (state - INCREMENT) * inverseMultiplier();
}

std::vector<int> draws(RandomSource& random, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(random.next());
    return out;
}

TEST(RandomSource, FirstDrawsFromInitialStateOne) {
    RandomSource random;
    EXPECT_EQ(random.state(), 1u);
    EXPECT_EQ(draws(random, 5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(RandomSource, FirstDrawsAfterSeedZero) {
    RandomSource random;
    random.next();
    random.seed(0);
    EXPECT_EQ(draws(random, 3), (std::vector<int>{38, 7719, 21238}));
}

// state() exposes the raw state, which the generator tests step to count draws.
TEST(RandomSource, StateAfterOneDrawFromOne) {
    RandomSource random;
    random.next();
    EXPECT_EQ(random.state(), 2745024u); // 214013 + 2531011; 2745024 >> 16 is 41
}

TEST(RandomSource, SeedingTwiceWithTheSameValueReplaysTheSequence) {
    RandomSource random;
    random.seed(123456789u);
    const std::vector<int> first = draws(random, 50);
    random.seed(987u);
    random.next();
    random.seed(123456789u);
    EXPECT_EQ(draws(random, 50), first);
}

// The draw is bits 16 to 30 of the new state: bit 31 must never reach it.
TEST(RandomSource, DrawTakesBits16To30OfTheNewState) {
    struct Case {
        std::uint32_t newState;
        int draw;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 32767}, // every bit set: bit 31 is masked off
        {0x7FFF0000u, 32767}, // bits 16..30 set, the low half clear
        {0x80000000u, 0},     // only bit 31
        {0x8000FFFFu, 0},     // bit 31 and the low half
        {0x00010000u, 1},
    };
    for (const Case& c : cases) {
        RandomSource random;
        random.seed(predecessorOf(c.newState));
        EXPECT_EQ(random.next(), c.draw) << std::hex << c.newState;
        EXPECT_EQ(random.state(), c.newState);
    }
}

TEST(RandomSource, TopDrawModulo100Is67) {
    RandomSource random;
    random.seed(predecessorOf(0xFFFFFFFFu));
    EXPECT_EQ(random.next() % 100, 67);
}

TEST(RandomSource, DrawsStayWithin0To32767) {
    RandomSource random;
    random.seed(0xDEADBEEFu);
    int highest = 0;
    for (int i = 0; i < 200000; ++i) {
        const int d = random.next();
        ASSERT_GE(d, 0);
        ASSERT_LE(d, 32767);
        if (d > highest) highest = d;
    }
    EXPECT_GT(highest, 32000); // the top of the range is reached, not only a lower part
}

TEST(RandomSource, ClockSeedIsTheCurrentSecond) {
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t seed = clockSeed();
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
}

} // namespace
} // namespace tolvane
