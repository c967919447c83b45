#pragma once

namespace tolvane {

// A score is the float sum of its terms in input order: score = float(score +
// term_i) for i = 0..n-1, each term |y_i - expected_i| a double, never
// negative. The search may work the terms out in any order and stop once the
// candidate can no longer end below the best score; this tells when.
//
// Let S be the exact real sum of the n terms. Each step of the ordered sum
// rounds twice (the double addition, then to float), and rounding is
// monotonic, so with nothing negative the ordered score is at least
// S * (1 - 2^-24 - 2^-53)^n - n * 2^-150 (the last for float subnormals).
// A double sum P of any subset of the terms, in any order, is at most
// S * (1 + 2^-53)^n. So with n <= 64, once P >= bound * (1 + 2^-16) + 2^-140
// the ordered score is at least bound * (1 + 2^-16) * (1 - 2^-17) plus a
// positive part of 2^-140, which is above any bound from 0 up. Below the
// threshold nothing is decided: every term is computed and the ordered score
// compared, so a score just below the bound, or equal to it, is judged
// exactly. An infinite bound gives an infinite threshold, which no finite sum
// reaches.
constexpr int PARTIAL_SCORE_MAX_TERMS = 64;

inline double rejectionThreshold(float bound) {
    return static_cast<double>(bound) * (1.0 + 0x1p-16) + 0x1p-140;
}

// The score of `count` terms, added in order as above.
inline float orderedScore(const double* terms, int count) {
    float score = 0.0f;
    for (int i = 0; i < count; ++i)
        score = static_cast<float>(score + terms[i]);
    return score;
}

} // namespace tolvane
