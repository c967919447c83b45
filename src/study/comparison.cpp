/*
 * Compares variants by significance tests and puts intervals round single figures, working on
 * plain counts, times and scores with no state kept between calls. The chi-square and log-rank
 * tests each reduce their data to a statistic and take its p-value from chiSquareSurvival, which
 * rests on the incomplete gamma function here; the rank test goes through normalSurvival, and
 * Fisher's test sums table probabilities directly. The bootstrap resamples seeds with a private
 * generator, recomputes the figures with quantile and computationalEffort, and reads the interval
 * ends off the sorted results. Missing answers come back as an empty optional, infinite figures as
 * infinity.
 */
#include "study/comparison.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace tolvane {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// ln Q(a, x) by the series of P (x < a + 1) or the continued fraction of Q.
double upperGamma(double a, double x) {
    if (x <= 0.0) return 1.0;
    // The factor x^a e^-x / Gamma(a) stays a logarithm until the end, because its parts can
    // overflow or underflow on their own where the product does not.
    const double logFront = a * std::log(x) - x - std::lgamma(a);
    // The series converges quickly below a + 1 and the fraction above it, so the split decides
    // speed as well as precision.
    if (x < a + 1.0) {
        double term = 1.0 / a;
        double sum = term;
        for (int n = 1; n < 10000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
        }
        // The series yields the lower tail, so the result is its complement; rounding could push
        // that just below zero, hence the floor.
        return std::max(0.0, 1.0 - sum * std::exp(logFront));
    }
    // Lentz's method for the continued fraction of Q.
    constexpr double TINY = 1e-300;
    // c and d carry the ratios of successive numerators and denominators of the fraction, so h is
    // refined by one factor a round and the terms themselves cannot overflow. TINY replaces a
    // ratio that comes out near zero, which would otherwise be divided by next.
    double b = x + 1.0 - a;
    double c = 1.0 / TINY;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < TINY) d = TINY;
        c = b + an / c;
        if (std::fabs(c) < TINY) c = TINY;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-16) break;
    }
    return std::exp(logFront) * h;
}

// Takes doubles and works in logarithms, since the factorials of even a few hundred trials exceed
// the range of a double. Needs 0 <= k <= n.
double logChoose(double n, double k) {
    return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
}

// The least x of a matrix's system M x = v by Gaussian elimination with
// partial pivoting; M is symmetric positive definite here.
std::vector<double> solve(std::vector<std::vector<double>> m, std::vector<double> v) {
    // Both arguments are copies, so elimination may overwrite them. Rows of m and v must be
    // swapped together, or the right-hand side would belong to another equation.
    const std::size_t n = v.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        std::swap(m[col], m[pivot]);
        std::swap(v[col], v[pivot]);
        for (std::size_t r = col + 1; r < n; ++r) {
            const double f = m[r][col] / m[col][col];
            for (std::size_t c = col; c < n; ++c)
                m[r][c] -= f * m[col][c];
            v[r] -= f * v[col];
        }
    }
    std::vector<double> x(n);
    // Back substitution runs from the last row up, as row r needs the x of the columns after it.
    // The test r-- > 0 lets the unsigned index stop after row 0 without wrapping.
    for (std::size_t r = n; r-- > 0;) {
        double sum = v[r];
        for (std::size_t c = r + 1; c < n; ++c)
            sum -= m[r][c] * x[c];
        x[r] = sum / m[r][r];
    }
    return x;
}

class SplitMix64 {
  public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state moves by a fixed odd step and the mixing works on a copy, so the sequence
        // depends on the seed alone and visits 2^64 states before repeating.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A place from 0 to n - 1.
    std::size_t below(std::size_t n) {
        // The high 64 bits of the 128-bit product x * n, from 32-bit halves.
        const std::uint64_t x = next();
        const std::uint64_t m = n;
        const std::uint64_t xl = x & 0xFFFFFFFFULL, xh = x >> 32;
        const std::uint64_t ml = m & 0xFFFFFFFFULL, mh = m >> 32;
        // Each partial sum fits in 64 bits because a product of two 32-bit halves leaves room for
        // a 32-bit carry. With n = 10 and x = 2^63, middle1 is 10 * 2^31, whose upper half is 5,
        // and the result is 5.
        const std::uint64_t low = xl * ml;
        const std::uint64_t middle1 = xh * ml + (low >> 32);
        const std::uint64_t middle2 = xl * mh + (middle1 & 0xFFFFFFFFULL);
        return static_cast<std::size_t>(xh * mh + (middle1 >> 32) + (middle2 >> 32));
    }

  private:
    std::uint64_t state_;
};

// The quantile of `sorted` at q as quantile() gives it, an infinite value
// where either neighbour is.
double percentile(std::span<const double> sorted, double q) {
    const double place = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(place));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    // Interpolating next to an infinity could give NaN (infinity less infinity), so such places
    // are answered here. The upper neighbour matters only when place is not whole. For 1000 values
    // and q = 0.975 the place is 974.025, so 25 infinite values are enough to make the upper end
    // infinite.
    if (std::isinf(sorted[below]) ||
        (place > static_cast<double>(below) && std::isinf(sorted[above])))
        return INF;
    return quantile(sorted, q);
}

// Sorts the caller's vector in place, which must not be empty, since percentile takes the size
// less one.
Interval percentileInterval(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return {percentile(values, 0.025), percentile(values, 0.975)};
}

} // namespace

double chiSquareSurvival(double x, double degrees) {
    return upperGamma(degrees / 2.0, x / 2.0);
}

double normalSurvival(double z) {
    // erfc keeps its precision far out in the tail, where 1 - erf would cancel to zero.
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

double fisherExact(Count a, Count b) {
    const auto n = static_cast<double>(a.trials + b.trials);
    const auto successes = static_cast<double>(a.successes + b.successes);
    const auto rowA = static_cast<double>(a.trials);
    if (n == 0.0) return 1.0;
    // The hypergeometric log-probability that the first row holds x of the successes, with the row
    // and column totals fixed.
    const auto logP = [&](double x) {
        return logChoose(successes, x) + logChoose(n - successes, rowA - x) - logChoose(n, rowA);
    };
    // The bounds keep the other three cells from going negative. For 3 of 4 against 1 of 4 they
    // are 0 and 4; cells 0, 1, 3 and 4 weigh 1, 16, 16 and 1 of 70 and are counted, cell 2 with 36
    // is not, so p = 34/70, about 0.486.
    const double low = std::max(0.0, rowA - (n - successes));
    const double high = std::min(rowA, successes);
    const double seen = logP(static_cast<double>(a.successes));
    double p = 0.0;
    // low and high are whole numbers: the table's first cell runs over them.
    for (auto k = static_cast<std::int64_t>(low); k <= static_cast<std::int64_t>(high); ++k) {
        const double lp = logP(static_cast<double>(k));
        if (lp <= seen + std::log1p(1e-7)) p += std::exp(lp);
    }
    return std::min(1.0, p);
}

std::optional<ChiSquare> chiSquareTest(std::span<const Count> variants) {
    double n = 0.0;
    double successes = 0.0;
    for (const Count& v : variants) {
        n += static_cast<double>(v.trials);
        successes += static_cast<double>(v.successes);
    }
    // Past this point both successes and failures exist, which keeps the expected counts below
    // above zero for a variant with trials.
    if (variants.size() < 2 || successes == 0.0 || successes == n) return std::nullopt;
    ChiSquare test;
    for (const Count& v : variants) {
        const auto trials = static_cast<double>(v.trials);
        if (trials == 0.0) return std::nullopt;
        const double expectSuccess = trials * successes / n;
        const double expectFailure = trials * (n - successes) / n;
        // The failures deviate by the same amount with the opposite sign, so one squared
        // difference serves both cells.
        const double s = static_cast<double>(v.successes) - expectSuccess;
        test.statistic += s * s / expectSuccess + s * s / expectFailure;
    }
    test.degrees = static_cast<int>(variants.size()) - 1;
    test.p = chiSquareSurvival(test.statistic, test.degrees);
    return test;
}

std::optional<ChiSquare> logRankTest(const std::vector<std::vector<SurvivalTime>>& variants) {
    const std::size_t k = variants.size();
    if (k < 2) return std::nullopt;
    // Only moments with an event add to the statistic; censored runs matter through the number
    // still at risk.
    std::vector<double> times;
    for (const auto& v : variants)
        for (const SurvivalTime& s : v)
            if (s.event) times.push_back(s.time);
    if (times.empty()) return std::nullopt;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<std::vector<double>> sortedTimes(k); // every time, per variant, ascending
    for (std::size_t j = 0; j < k; ++j) {
        for (const SurvivalTime& s : variants[j])
            sortedTimes[j].push_back(s.time);
        std::sort(sortedTimes[j].begin(), sortedTimes[j].end());
    }
    std::vector<double> observedLessExpected(k, 0.0);
    std::vector<std::vector<double>> covariance(k, std::vector<double>(k, 0.0));
    std::vector<double> atRisk(k);
    std::vector<double> events(k);
    for (double t : times) {
        double n = 0.0;
        double d = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            const auto& st = sortedTimes[j];
            // Counts the times at or after t, so a run censored exactly at t is still at risk
            // there.
            atRisk[j] = static_cast<double>(st.end() - std::lower_bound(st.begin(), st.end(), t));
            events[j] = 0.0;
            for (const SurvivalTime& s : variants[j])
                if (s.event && s.time == t) events[j] += 1.0;
            n += atRisk[j];
            d += events[j];
        }
        // With a single run at risk the spread would divide by zero; its variance is nil, so the
        // covariance is left alone.
        if (n < 2.0) {
            for (std::size_t j = 0; j < k; ++j)
                observedLessExpected[j] += events[j] - d * atRisk[j] / n;
            continue;
        }
        // The hypergeometric variance factor, which allows for tied events. With 3 and 2 runs at
        // risk and one event in the first variant, 0.6 is expected there, so it gains 0.4; spread
        // is 1 and its variance grows by 0.6 * 0.4 = 0.24.
        const double spread = d * (n - d) / (n - 1.0);
        for (std::size_t j = 0; j < k; ++j) {
            observedLessExpected[j] += events[j] - d * atRisk[j] / n;
            for (std::size_t l = 0; l < k; ++l)
                covariance[j][l] += spread * atRisk[j] / n * ((j == l ? 1.0 : 0.0) - atRisk[l] / n);
        }
    }
    // The first k - 1 variants determine the last.
    std::vector<std::vector<double>> v(k - 1, std::vector<double>(k - 1));
    std::vector<double> u(k - 1);
    for (std::size_t j = 0; j + 1 < k; ++j) {
        u[j] = observedLessExpected[j];
        for (std::size_t l = 0; l + 1 < k; ++l)
            v[j][l] = covariance[j][l];
    }
    // The differences of the k variants sum to zero, which makes the full covariance singular;
    // with one variant left out, the statistic is u times the inverse of v times u, found by
    // solving instead of inverting.
    const std::vector<double> x = solve(v, u);
    ChiSquare test;
    for (std::size_t j = 0; j + 1 < k; ++j)
        test.statistic += u[j] * x[j];
    test.degrees = static_cast<int>(k) - 1;
    test.p = chiSquareSurvival(test.statistic, test.degrees);
    return test;
}

MannWhitney mannWhitney(std::span<const double> first, std::span<const double> second) {
    const auto n1 = static_cast<double>(first.size());
    const auto n2 = static_cast<double>(second.size());
    std::vector<std::pair<double, int>> all;
    for (double x : first)
        all.emplace_back(x, 0);
    for (double x : second)
        all.emplace_back(x, 1);
    std::sort(all.begin(), all.end());
    double rankSum = 0.0;
    double ties = 0.0; // the sum of t^3 - t over groups of t equal values
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j].first == all[i].first)
            ++j;
        // Ranks count from 1 and j is one past the group, so places 2 and 3 (i = 2, j = 4) share
        // rank 3.5.
        const double midRank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;
        const auto t = static_cast<double>(j - i);
        ties += t * t * t - t;
        for (std::size_t m = i; m < j; ++m)
            if (all[m].second == 0) rankSum += midRank;
        i = j;
    }
    MannWhitney test;
    // Subtracts the least rank sum the first sample can have. For {1, 3} against {2, 4} the ranks
    // 1 and 3 give u = 4 - 3 = 1, and a12 = 1 - 1/4 = 0.75.
    test.u = rankSum - n1 * (n1 + 1.0) / 2.0;
    const double n = n1 + n2;
    const double mean = n1 * n2 / 2.0;
    const double sigma = std::sqrt(n1 * n2 / 12.0 * ((n + 1.0) - ties / (n * (n - 1.0))));
    const double larger = std::max(test.u, n1 * n2 - test.u);
    // Sigma is zero when the values are all equal, which is no evidence of a difference. Near the
    // mean the continuity correction turns the argument negative and the doubled tail passes 1,
    // hence the cap.
    test.p = sigma > 0.0 ? std::min(1.0, 2.0 * normalSurvival((larger - mean - 0.5) / sigma)) : 1.0;
    test.a12 = 1.0 - test.u / (n1 * n2);
    return test;
}

std::vector<double> holmAdjusted(std::span<const double> p) {
    const std::size_t m = p.size();
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<double> adjusted(m);
    double running = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        // The smallest p is multiplied by m, the next by m - 1 and so on; the running maximum
        // stops a larger p from ending up with a smaller adjusted value. {0.04, 0.01, 0.03}
        // becomes {0.06, 0.03, 0.06}, in the input's positions.
        running = std::max(running, std::min(1.0, static_cast<double>(m - i) * p[order[i]]));
        adjusted[order[i]] = running;
    }
    return adjusted;
}

double distributionBandHalfWidth(std::uint64_t seeds) {
    // Shrinks with the root of the number of runs: 100 seeds give about 0.136. Zero seeds would
    // give infinity, so distributionSteps checks for them first.
    return std::sqrt(std::log(2.0 / 0.05) / (2.0 * static_cast<double>(seeds)));
}

std::vector<DistributionStep> distributionSteps(std::span<const std::int64_t> firstSuccesses,
                                                std::uint64_t seeds, double from,
                                                std::int64_t budget) {
    const double half = seeds > 0 ? distributionBandHalfWidth(seeds) : 0.0;
    const auto step = [half](double attempt, double share) {
        return DistributionStep{attempt, share, std::max(0.0, share - half),
                                std::min(1.0, share + half)};
    };
    std::vector<DistributionStep> steps{step(from, 0.0)};
    const double count = static_cast<double>(std::max<std::uint64_t>(seeds, 1));
    // Of equal attempts the last makes the step, as its index counts the whole group. {5, 5, 9} of
    // 4 seeds rises to 0.5 at 5 and to 0.75 at 9.
    for (std::size_t k = 0; k < firstSuccesses.size(); ++k)
        if (k + 1 == firstSuccesses.size() || firstSuccesses[k + 1] != firstSuccesses[k])
            steps.push_back(
                step(static_cast<double>(firstSuccesses[k]), static_cast<double>(k + 1) / count));
    if (steps.back().attempt < static_cast<double>(budget))
        steps.push_back(step(static_cast<double>(budget), steps.back().share));
    return steps;
}

std::optional<BootstrapIntervals> bootstrapIntervals(std::span<const SeedSuccess> seeds,
                                                     std::int64_t budget, int resamples,
                                                     std::uint64_t seed) {
    if (seeds.empty() || resamples < 1) return std::nullopt;
    // A success without its attempt would leave a resample's cost unknown; refusing it here is
    // also what permits the dereferences below.
    for (const SeedSuccess& s : seeds)
        if (s.success && !s.firstSuccess) return std::nullopt;
    SplitMix64 random(seed);
    std::vector<double> ert;
    std::vector<double> effort;
    std::vector<double> median;
    std::vector<std::int64_t> firsts;
    std::vector<double> sorted;
    for (int r = 0; r < resamples; ++r) {
        firsts.clear();
        double spent = 0.0;
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            // One draw is used per place, in order, from one generator across the resamples, so
            // another draw anywhere would change the later ones.
            const SeedSuccess& s = seeds[random.below(seeds.size())];
            if (s.success) {
                firsts.push_back(*s.firstSuccess);
                spent += static_cast<double>(*s.firstSuccess);
            } else {
                spent += static_cast<double>(s.spent.value_or(budget));
            }
        }
        if (firsts.empty()) {
            ert.push_back(INF);
            effort.push_back(INF);
            median.push_back(INF);
            continue;
        }
        // Failures add their cost to the sum but not to the divisor: successes at 100 and 300 with
        // a failure that spent 1000 give 1400 / 2 = 700.
        ert.push_back(spent / static_cast<double>(firsts.size()));
        sorted.assign(firsts.begin(), firsts.end());
        std::sort(sorted.begin(), sorted.end());
        median.push_back(quantile(sorted, 0.5));
        // Has a value here, since firsts and seeds are both non-empty; the callee sorts its own
        // copy.
        effort.push_back(computationalEffort(firsts, seeds.size())->effort);
    }
    return BootstrapIntervals{percentileInterval(ert), percentileInterval(effort),
                              percentileInterval(median)};
}

} // namespace tolvane
