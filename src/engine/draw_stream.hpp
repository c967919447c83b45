#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "generation/random_source.hpp"

namespace tolvane {

// The remainder of a draw divided by n, 1 <= n < 2^16, by two multiplies
// instead of a division: with m = ceil(2^32 / n), the low 32 bits of m * a
// hold the fraction a / n, and its product with n, shifted, is a % n. Exact
// for every a below 2^16; draws are below 2^15.
class DrawDivisor {
  public:
    constexpr explicit DrawDivisor(int n)
        : n_(static_cast<std::uint32_t>(n)), m_(0xFFFFFFFFu / n_ + 1u) {} // n = 1 wraps m to 0
    int remainder(int a) const {
        const std::uint32_t fraction = m_ * static_cast<std::uint32_t>(a);
        return static_cast<int>((static_cast<std::uint64_t>(fraction) * n_) >> 32);
    }

  private:
    std::uint32_t n_;
    std::uint32_t m_;
};

// The step of RandomSource's generator taken k times at once: the state k
// steps on is multiplier * s + increment (mod 2^32).
struct DrawJump {
    static constexpr std::uint32_t MULTIPLIER = RandomSource::MULTIPLIER;
    static constexpr std::uint32_t INCREMENT = RandomSource::INCREMENT;

    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;

    static constexpr DrawJump of(int steps) {
        DrawJump jump;
        for (int i = 0; i < steps; ++i) {
            jump.multiplier *= MULTIPLIER;
            jump.increment = jump.increment * MULTIPLIER + INCREMENT;
        }
        return jump;
    }
    std::uint32_t from(std::uint32_t state) const { return multiplier * state + increment; }
};

// The draw that a step to `state` makes, as RandomSource::next returns it.
constexpr int drawOf(std::uint32_t state) {
    return RandomSource::drawOf(state);
}

namespace draw_detail {

// DrawJump::of(k) for k = 0 to SPAN.
template <int SPAN> struct Jumps {
    DrawJump of[SPAN + 1] = {};
    constexpr Jumps() {
        for (int k = 0; k <= SPAN; ++k)
            of[k] = DrawJump::of(k);
    }
};

} // namespace draw_detail

// The draws that follow a known state, each made from it by jump-ahead, so
// that any of the first SPAN is made in a few operations without the ones
// before it. Draw j is the (j + 1)-th step's.
class StateDraws {
  public:
    static constexpr int SPAN = 32;

    explicit StateDraws(std::uint32_t state) : state_(state) {}

    std::uint32_t stateBefore(int j) const { return JUMPS.of[j].from(state_); }
    int draw(int j) const { return drawOf(JUMPS.of[j + 1].from(state_)); }
    int percent(int j) const { return draw(j) % 100; }

  private:
    static constexpr draw_detail::Jumps<SPAN> JUMPS{};

    std::uint32_t state_;
};

// The draws of one RandomSource sequence, made ahead in blocks. The state k
// steps on is a^k * s + c_k (mod 2^32), so the block steps several lanes at
// once and no draw waits for the one before it. Beside each state the block
// keeps the draw modulo 100 and one bit telling whether that draw, as a pick
// modulo 100, lands on a parenthesis slot of the pool.
//
// The states, and so the draws, are those of RandomSource::next exactly.
class DrawStream {
  public:
    static constexpr int LOOKAHEAD = 128;

    // `pool` is the generator's symbol pool, read at its 100 slots.
    explicit DrawStream(const char* pool);

    void seed(std::uint32_t state);

    // Draws are read by their index in the block, from position() on; an
    // index stays valid up to position() + LOOKAHEAD until moveTo.
    int position() const { return position_; }
    // The state before draw d: after `seed`, stateBefore(position()) is the seed.
    std::uint32_t stateBefore(int d) const { return states_[d]; }
    int draw(int d) const { return drawOf(states_[d + 1]); }
    // Draw d modulo 100.
    int percent(int d) const { return percent_[d]; }
    // Whether draw d, as a pick modulo 100, lands on a ")" slot.
    bool picksClose(int d) const { return isClose_[percent_[d]]; }
    // Bit j tells whether draw d + j, as a pick modulo 100, lands on a
    // parenthesis slot.
    std::uint64_t parenBits(int d) const {
        const std::uint64_t low = parenBits_[d >> 6] >> (d & 63);
        // Two shifts, so that a bit offset of 0 takes nothing of the next word.
        const std::uint64_t high = parenBits_[(d >> 6) + 1] << 1 << (63 - (d & 63));
        return low | high;
    }
    // Bits 0 to NEAR_BITS - 1 (at least) as parenBits gives them, higher
    // ones 0: by one unaligned load, for the search's chain of instruction
    // lengths.
    static constexpr int NEAR_BITS = 57;
    std::uint64_t nearParenBits(int d) const { return nearBits(parenBits_, d); }
    // The same of the draws that pick a ")" slot, where the stream keeps them
    // (setCloseBits); only expressions of longer length bounds ask for them.
    std::uint64_t nearCloseBits(int d) const { return nearBits(closeBits_, d); }
    bool keepsCloseBits() const { return keepsCloseBits_; }
    // Makes the stream keep the ")" bits from the next fill on.
    void setCloseBits(bool keep) { keepsCloseBits_ = keep; }
    // The same for 128 bits, low word first: bits 0 to WIDE_NEAR_BITS - 1 (at
    // least) of draws d on, by two loads. For d below the block's end.
    static constexpr int WIDE_NEAR_BITS = 121;
    struct WideBits {
        std::uint64_t low;
        std::uint64_t high;
    };
    WideBits wideParenBits(int d) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(parenBits_) + (d >> 3);
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&second, bytes + sizeof first, sizeof second);
        const int shift = d & 7;
        return {(first >> shift) | (second << 1 << (63 - shift)), second >> shift};
    }
    // How many draws from draw d on, at most 64, pick parenthesis slots in a row.
    int parenRun(int d) const { return std::countr_one(parenBits(d)); }

    // The number of draw d of the buffer in the sequence since the stream was
    // made, modulo 2^32; a refill moves the draws' indices, not their numbers.
    std::uint32_t numberOf(int d) const { return origin_ + static_cast<std::uint32_t>(d); }
    // The index in the buffer of the draw numbered `number`, where the buffer
    // still holds it and the StateDraws::SPAN draws after it as it did when
    // the number was taken at an index below the block's end: until a
    // refill or a new seed drops it, for draws fewer than 2^32 back. Else -1.
    int indexOf(std::uint32_t number) const {
        const std::uint32_t d = number - origin_;
        return d < static_cast<std::uint32_t>(BLOCK) ? static_cast<int>(d) : -1;
    }

    // Makes draw d the next one; d is at least position(). Returns the new
    // position, the same draw under its index after a refill.
    int moveTo(int d) {
        position_ = d;
        if (d >= BLOCK) [[unlikely]]
            refill();
        return position_;
    }
    // Whether draw d lies so far on that moveTo(d) would refill.
    static bool beyondBlock(int d) { return d >= BLOCK; }

    // Which way the blocks are made: with the widest vector unit of the CPU
    // that the build can use (AVX-512, else AVX2), with AVX2, or plainly. All
    // give the same draws; tests and the benchmarks force the others.
    // Generators made after setFill decode the instructions they keep with
    // the vector unit unless the fill is plain.
    enum class Fill { Best, Avx2, Scalar };
    static void setFill(Fill fill);
    static bool vectorFillAvailable();
    // Whether the CPU has AVX-512 (with byte and word operations) for the fill.
    static bool wideFillAvailable();
    // Whether blocks are now made with the vector unit.
    static bool vectorFillInUse();

  private:
    static std::uint64_t nearBits(const std::uint64_t* words, int d) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, reinterpret_cast<const unsigned char*>(words) + (d >> 3), sizeof bits);
        return bits >> (d & 7);
    }

    static constexpr int BLOCK = 1024;                     // draws used before a refill
    static constexpr int CAPACITY = BLOCK + 2 * LOOKAHEAD; // draws held, a multiple of 64
    static_assert(BLOCK + StateDraws::SPAN <= CAPACITY, "indexOf's draws lie in the buffer");
    static constexpr int WORDS = CAPACITY / 64;

    void refill();
    void fill(int from); // makes draws `from` to CAPACITY - 1, `from` a multiple of 64

    int position_ = 0;         // draws of the buffer already taken
    std::uint32_t origin_ = 0; // the number of draw 0 of the buffer
    bool isParen_[100] = {};
    bool isClose_[100] = {};
    int firstParenSlot_ = 100; // when the parenthesis slots are the pool's last ones
    // Whether they are, "(" and ")" by turns from the first: the fills then
    // tell them by the remainder alone.
    bool parensLast_ = false;
    // states_[d] is the state before draw d of the buffer, states_[d + 1] after it.
    std::uint32_t states_[CAPACITY + 1 + 16] = {}; // 16 more for the vector fills' last store
    std::uint8_t percent_[CAPACITY] = {};
    std::uint64_t parenBits_[WORDS + 1] = {}; // one word more, for the reads past the end
    bool keepsCloseBits_ = false;
    std::uint64_t closeBits_[WORDS + 1] = {}; // as parenBits_, of the ")" slots
    static_assert(BLOCK / 8 + 16 <= static_cast<int>(sizeof(std::uint64_t)) * (WORDS + 1),
                  "wideParenBits reads within the words");
    static_assert(std::endian::native == std::endian::little, "nearParenBits reads bytes");
};

} // namespace tolvane
