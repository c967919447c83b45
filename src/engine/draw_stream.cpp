#include "engine/draw_stream.hpp"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOLVANE_VECTOR_FILL 1
#endif

namespace tolvane {

namespace {

constexpr std::uint32_t MULTIPLIER = DrawJump::MULTIPLIER;
constexpr std::uint32_t INCREMENT = DrawJump::INCREMENT;
constexpr int LANES = 8;

// The step of LANES draws at once.
constexpr DrawJump LANE_JUMP = DrawJump::of(LANES);

// The fill that setFill asks for.
std::atomic<int> fillAsked{0};

// Makes states[from + 1 .. to], percent[from .. to - 1] and the bit words of
// draws from .. to - 1, from states[from]; `from` and `to` are multiples of 64.
// A draw's bit is set when its remainder is `firstParen` or more; its bit in
// `closeBits`, unless that is null, when it is also an odd number of slots
// past `firstParen`: the pool's parenthesis slots alternate "(" and ")".
template <bool Closes>
void fillScalar(std::uint32_t* states, std::uint8_t* percent, std::uint64_t* bits,
                std::uint64_t* closeBits, int from, int to, int firstParen) {
    for (int d = from; d < from + LANES; ++d)
        states[d + 1] = states[d] * MULTIPLIER + INCREMENT;
    // Eight independent chains, each LANES steps at a time.
    for (int d = from + LANES; d < to; ++d)
        states[d + 1] = states[d + 1 - LANES] * LANE_JUMP.multiplier + LANE_JUMP.increment;
    for (int d = from; d < to; ++d)
        percent[d] = static_cast<std::uint8_t>(drawOf(states[d + 1]) % 100);
    for (int w = from / 64; w < to / 64; ++w) {
        std::uint64_t word = 0;
        for (int b = 0; b < 64; ++b)
            word |= static_cast<std::uint64_t>(percent[w * 64 + b] >= firstParen) << b;
        bits[w] = word;
        if constexpr (!Closes) continue;
        std::uint64_t closes = 0;
        for (int b = 0; b < 64; ++b) {
            const int slot = percent[w * 64 + b];
            closes |=
                static_cast<std::uint64_t>(slot >= firstParen && ((slot - firstParen) & 1) != 0)
                << b;
        }
        closeBits[w] = closes;
    }
}

#ifdef TOLVANE_VECTOR_FILL
// The same with AVX2, one bit word of 64 draws at a time: eight states per
// vector, stored one vector past `to` (the buffer leaves room). A draw is
// below 2^15, so its remainder modulo 100 takes 16-bit multiplies: the high
// half of r * 5243, shifted by 3, is r / 100, exact for such r, and a
// multiply-add gives the quotient times 100. The remainders of four vectors
// are packed to bytes and stored at once.
template <bool Closes>
__attribute__((target("avx2"))) void fillVector(std::uint32_t* states, std::uint8_t* percent,
                                                std::uint64_t* bits, std::uint64_t* closeBits,
                                                int from, int to, int firstParen) {
    for (int d = from; d < from + LANES; ++d)
        states[d + 1] = states[d] * MULTIPLIER + INCREMENT;
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(LANE_JUMP.multiplier));
    const __m256i increment = _mm256_set1_epi32(static_cast<int>(LANE_JUMP.increment));
    const __m256i mask = _mm256_set1_epi32(0x7FFF);
    const __m256i reciprocal = _mm256_set1_epi32(5243);
    const __m256i hundred = _mm256_set1_epi32(100);
    const __m256i belowParens = _mm256_set1_epi32(firstParen - 1);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i closeParity = _mm256_set1_epi32((firstParen + 1) & 1);
    // Packing works within 128-bit halves; this puts four vectors' bytes in draw order.
    const __m256i byteOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states + from + 1));
    for (int d = from; d < to; d += 64) {
        std::uint64_t word = 0;
        std::uint64_t closes = 0;
        __m256i remainders[8];
        for (int v = 0; v < 8; ++v) {
            const __m256i draws = _mm256_and_si256(_mm256_srli_epi32(lane, 16), mask);
            const __m256i quotients = _mm256_srli_epi32(_mm256_mulhi_epu16(draws, reciprocal), 3);
            remainders[v] = _mm256_sub_epi32(draws, _mm256_madd_epi16(quotients, hundred));
            const __m256i isParen = _mm256_cmpgt_epi32(remainders[v], belowParens);
            const auto parens =
                static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(isParen)));
            word |= static_cast<std::uint64_t>(parens) << (v * LANES);
            if constexpr (Closes) {
                const __m256i isClose = _mm256_and_si256(
                    isParen, _mm256_cmpeq_epi32(_mm256_and_si256(remainders[v], one), closeParity));
                closes |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                              _mm256_movemask_ps(_mm256_castsi256_ps(isClose))))
                          << (v * LANES);
            }
            lane = _mm256_add_epi32(_mm256_mullo_epi32(lane, multiplier), increment);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(
                                    states + d + static_cast<std::ptrdiff_t>(v + 1) * LANES + 1),
                                lane);
        }
        bits[d / 64] = word;
        if constexpr (Closes) closeBits[d / 64] = closes;
        for (std::ptrdiff_t half = 0; half < 2; ++half) {
            const __m256i* r = remainders + 4 * half;
            const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(r[0], r[1]),
                                                      _mm256_packus_epi32(r[2], r[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(percent + d + 32 * half),
                                _mm256_permutevar8x32_epi32(bytes, byteOrder));
        }
    }
}

// The same with AVX-512, sixteen states per vector: four vectors make a bit
// word, each remainder vector narrowed to its 16 bytes and stored. The four
// vectors step 64 draws at a time, each on its own, so that no vector's
// multiply waits for the one before it. Stores reach no state past `to`.
template <bool Closes>
__attribute__((target("avx512f,avx512bw"))) void
fillWide(std::uint32_t* states, std::uint8_t* percent, std::uint64_t* bits,
         std::uint64_t* closeBits, int from, int to, int firstParen) {
    constexpr int WIDE = 16;
    constexpr int WORD = 4 * WIDE; // draws of a bit word
    // The masked forms, with every lane: GCC 12 warns of the unmasked ones'
    // undefined source operand.
    constexpr __mmask16 ALL = 0xFFFF;
    constexpr DrawJump WIDE_JUMP = DrawJump::of(WIDE);
    constexpr DrawJump WORD_JUMP = DrawJump::of(WORD);
    for (int d = from; d < from + WIDE; ++d)
        states[d + 1] = states[d] * MULTIPLIER + INCREMENT;
    const __m512i wideMultiplier = _mm512_set1_epi32(static_cast<int>(WIDE_JUMP.multiplier));
    const __m512i wideIncrement = _mm512_set1_epi32(static_cast<int>(WIDE_JUMP.increment));
    const __m512i multiplier = _mm512_set1_epi32(static_cast<int>(WORD_JUMP.multiplier));
    const __m512i increment = _mm512_set1_epi32(static_cast<int>(WORD_JUMP.increment));
    const __m512i mask = _mm512_set1_epi32(0x7FFF);
    const __m512i reciprocal = _mm512_set1_epi32(5243);
    const __m512i hundred = _mm512_set1_epi32(100);
    const __m512i belowParens = _mm512_set1_epi32(firstParen - 1);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i closeParity = _mm512_set1_epi32((firstParen + 1) & 1);
    // The states after draws d + 16v to d + 16v + 15, v = 0 to 3.
    __m512i lanes[4];
    lanes[0] = _mm512_loadu_si512(states + from + 1);
    for (int v = 1; v < 4; ++v) {
        lanes[v] =
            _mm512_add_epi32(_mm512_mullo_epi32(lanes[v - 1], wideMultiplier), wideIncrement);
        _mm512_storeu_si512(states + from + static_cast<std::ptrdiff_t>(v) * WIDE + 1, lanes[v]);
    }
    for (int d = from; d < to; d += WORD) {
        std::uint64_t word = 0;
        std::uint64_t closes = 0;
        const bool more = d + WORD < to;
        for (int v = 0; v < 4; ++v) {
            const __m512i draws =
                _mm512_and_si512(_mm512_maskz_srli_epi32(ALL, lanes[v], 16), mask);
            const __m512i quotients =
                _mm512_maskz_srli_epi32(ALL, _mm512_mulhi_epu16(draws, reciprocal), 3);
            const __m512i remainders =
                _mm512_sub_epi32(draws, _mm512_madd_epi16(quotients, hundred));
            const __mmask16 isParen = _mm512_cmpgt_epi32_mask(remainders, belowParens);
            word |= static_cast<std::uint64_t>(isParen) << (v * WIDE);
            if constexpr (Closes)
                closes |= static_cast<std::uint64_t>(_mm512_mask_cmpeq_epi32_mask(
                              isParen, _mm512_and_si512(remainders, one), closeParity))
                          << (v * WIDE);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(percent + d + static_cast<std::ptrdiff_t>(v) * WIDE),
                _mm512_maskz_cvtepi32_epi8(ALL, remainders));
            if (more) {
                lanes[v] = _mm512_add_epi32(_mm512_mullo_epi32(lanes[v], multiplier), increment);
                _mm512_storeu_si512(states + d + WORD + static_cast<std::ptrdiff_t>(v) * WIDE + 1,
                                    lanes[v]);
            }
        }
        bits[d / 64] = word;
        if constexpr (Closes) closeBits[d / 64] = closes;
    }
}
#endif

// Which fill blocks are made with now.
DrawStream::Fill fillInUse() {
    const auto asked = static_cast<DrawStream::Fill>(fillAsked.load(std::memory_order_relaxed));
    if (asked == DrawStream::Fill::Scalar || !DrawStream::vectorFillAvailable())
        return DrawStream::Fill::Scalar;
    if (asked == DrawStream::Fill::Avx2 || !DrawStream::wideFillAvailable())
        return DrawStream::Fill::Avx2;
    return DrawStream::Fill::Best;
}

} // namespace

DrawStream::DrawStream(const char* pool) {
    int parens = 0;
    for (int s = 0; s < 100; ++s) {
        isParen_[s] = pool[s] == '(' || pool[s] == ')';
        isClose_[s] = pool[s] == ')';
        parens += isParen_[s] ? 1 : 0;
    }
    // The pool fills its parenthesis slots last; a threshold then tells them.
    firstParenSlot_ = 100 - parens;
    parensLast_ = true;
    // ... and alternate "(" and ")" from the first, as fillPool lays them out.
    for (int s = 0; s < 100; ++s)
        parensLast_ = parensLast_ && isParen_[s] == (s >= firstParenSlot_) &&
                      isClose_[s] == (s >= firstParenSlot_ && ((s - firstParenSlot_) & 1) != 0);
    seed(1);
}

void DrawStream::seed(std::uint32_t state) {
    // Numbers taken before fall outside the new buffer.
    origin_ += static_cast<std::uint32_t>(2 * CAPACITY);
    position_ = 0;
    states_[0] = state;
    fill(0);
}

void DrawStream::refill() {
    // Keep the draws not yet taken, moved by a whole number of bit words.
    const int shift = position_ & ~63;
    std::memmove(states_, states_ + shift, sizeof(std::uint32_t) * (CAPACITY + 1 - shift));
    std::memmove(percent_, percent_ + shift, static_cast<std::size_t>(CAPACITY - shift));
    std::memmove(parenBits_, parenBits_ + shift / 64,
                 sizeof(std::uint64_t) * static_cast<std::size_t>(WORDS - shift / 64));
    if (keepsCloseBits_)
        std::memmove(closeBits_, closeBits_ + shift / 64,
                     sizeof(std::uint64_t) * static_cast<std::size_t>(WORDS - shift / 64));
    position_ -= shift;
    origin_ += static_cast<std::uint32_t>(shift);
    fill(CAPACITY - shift);
}

namespace {

// The fill of `kind`, with the ")" bits or without.
template <bool Closes>
void fillOf(DrawStream::Fill kind, std::uint32_t* states, std::uint8_t* percent,
            std::uint64_t* bits, std::uint64_t* closeBits, int from, int to, int firstParen) {
#ifdef TOLVANE_VECTOR_FILL
    switch (kind) {
    case DrawStream::Fill::Best:
        fillWide<Closes>(states, percent, bits, closeBits, from, to, firstParen);
        return;
    case DrawStream::Fill::Avx2:
        fillVector<Closes>(states, percent, bits, closeBits, from, to, firstParen);
        return;
    case DrawStream::Fill::Scalar:
        break;
    }
#else
    static_cast<void>(kind);
#endif
    fillScalar<Closes>(states, percent, bits, closeBits, from, to, firstParen);
}

} // namespace

void DrawStream::fill(int from) {
    if (keepsCloseBits_)
        fillOf<true>(fillInUse(), states_, percent_, parenBits_, closeBits_, from, CAPACITY,
                     firstParenSlot_);
    else
        fillOf<false>(fillInUse(), states_, percent_, parenBits_, nullptr, from, CAPACITY,
                      firstParenSlot_);
    if (parensLast_) return;
    // A pool of another layout: its parenthesis slots one by one.
    for (int w = from / 64; w < WORDS; ++w) {
        std::uint64_t word = 0;
        for (int b = 0; b < 64; ++b)
            word |= static_cast<std::uint64_t>(isParen_[percent_[w * 64 + b]]) << b;
        parenBits_[w] = word;
        if (!keepsCloseBits_) continue;
        std::uint64_t closes = 0;
        for (int b = 0; b < 64; ++b)
            closes |= static_cast<std::uint64_t>(isClose_[percent_[w * 64 + b]]) << b;
        closeBits_[w] = closes;
    }
}

bool DrawStream::vectorFillInUse() {
    return fillInUse() != Fill::Scalar;
}

void DrawStream::setFill(Fill fill) {
    fillAsked.store(static_cast<int>(fill), std::memory_order_relaxed);
}

bool DrawStream::wideFillAvailable() {
#ifdef TOLVANE_VECTOR_FILL
    static const bool available =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    return available;
#else
    return false;
#endif
}

bool DrawStream::vectorFillAvailable() {
#ifdef TOLVANE_VECTOR_FILL
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
#else
    return false;
#endif
}

} // namespace tolvane
