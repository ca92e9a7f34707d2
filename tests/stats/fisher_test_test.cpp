// The one-sided Fisher exact test: against exact rational sums on small tables, against a
// term-by-term log-space sum on huge ones, its monotony and the pass table.
#include "stats/fisher_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace octamotif {
namespace {

// C(n, k) exactly, for n up to 60.
uint64_t choose(uint64_t n, uint64_t k) {
    // Impossible choices count as zero, which also keeps n - k below from wrapping around.
    if (k > n) return 0;
    uint64_t r = 1;
    // For C(5, 2) the steps are 1 * 4 / 1 = 4 and 4 * 5 / 2 = 10.
    for (uint64_t i = 1; i <= k; ++i) r = r * (n - k + i) / i;  // exact: r * (n-k+i) is divisible by i
    return r;
}

// -log10 P(X >= k_pos) from exact integer sums.
double exact_score(uint32_t n_pos, uint32_t n_neg, uint32_t k_pos, uint32_t k_neg) {
    const uint64_t total = n_pos + n_neg, holding = k_pos + k_neg;
    uint64_t tail = 0;
    // The positives among the holding sequences can exceed neither number. For one positive that
    // holds and one control that does not, the tail is 1 of C(2, 1) = 2, so p = 0.5 and the score
    // is about 0.301.
    for (uint64_t x = k_pos; x <= std::min<uint64_t>(holding, n_pos); ++x)
        tail += choose(holding, x) * choose(total - holding, n_pos - x);
    return -std::log10(static_cast<long double>(tail) / static_cast<long double>(choose(total, n_pos)));
}

// -log10 P(X >= k_pos) as a log-sum-exp of every term, each from lgammal.
double summed_score(uint64_t n_pos, uint64_t n_neg, uint64_t k_pos, uint64_t k_neg) {
    // The log of C(n, k) stays small where the factorials would overflow. n - k does not wrap, as
    // x runs from k_pos up to the smaller margin.
    const auto lc = [](uint64_t n, uint64_t k) {
        return std::lgammal(n + 1.0L) - std::lgammal(k + 1.0L) - std::lgammal(n - k + 1.0L);
    };
    const uint64_t total = n_pos + n_neg, holding = k_pos + k_neg;
    std::vector<long double> terms;
    for (uint64_t x = k_pos; x <= std::min(holding, n_pos); ++x)
        terms.push_back(lc(holding, x) + lc(total - holding, n_pos - x) - lc(total, n_pos));
    // The largest term is taken out before exp(), so it contributes exactly 1 and the sum cannot
    // underflow to zero, however small p is.
    long double top = terms[0];
    for (const long double t : terms) top = std::max(top, t);
    long double sum = 0;
    for (const long double t : terms) sum += std::exp(t - top);
    return static_cast<double>(-(top + std::log(sum)) / std::log(10.0L));
}

TEST(FisherTest, EveryTableOfSmallSetsMatchesExactSums) {
    for (const auto& [n_pos, n_neg] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {5, 9}, {12, 12}, {30, 25}}) {
        const FisherTest test(n_pos, n_neg);
        for (uint32_t kp = 0; kp <= n_pos; ++kp)
            for (uint32_t kn = 0; kn <= n_neg; ++kn) {
                SCOPED_TRACE(testing::Message() << n_pos << " " << n_neg << " " << kp << " " << kn);
                // When the tail covers all outcomes, p is 1 and rounding may leave a score just
                // below zero; the clamp brings it to 0.
                const double expected = std::max(0.0, exact_score(n_pos, n_neg, kp, kn));
                // The tolerance is absolute for scores up to 1 and relative above that.
                EXPECT_NEAR(test.score(kp, kn), expected, 1e-12 * std::max(1.0, expected));
            }
    }
}

TEST(FisherTest, HugeSetsFarBelowTheSmallestDouble) {
    struct Case {
        uint32_t n_pos, n_neg, k_pos, k_neg;
    };
    const std::vector<Case> cases = {
        {300000, 300000, 300000, 0},       // every positive, no control: -log10 p about 180,000
        {300000, 300000, 150000, 140000},  // a shift of 10,000 in 300,000
        {300000, 300000, 90000, 84000},
        {5000, 5000, 2000, 600},
        {800, 800, 300, 40},
        {800, 800, 120, 100},  // the tail holds the mode
        {300000, 300000, 1000, 1100},
        {1, 300000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n_pos << " " << c.n_neg << " " << c.k_pos << " " << c.k_neg);
        const FisherTest test(c.n_pos, c.n_neg);
        const double expected = std::max(0.0, summed_score(c.n_pos, c.n_neg, c.k_pos, c.k_neg));
        EXPECT_NEAR(test.score(c.k_pos, c.k_neg), expected, 1e-9 * std::max(1.0, expected));
    }
    // All of 300,000 against none of 300,000: p = 1 / C(600000, 300000).
    const FisherTest test(300000, 300000);
    // C(600000, 300000) is the product of (300000 + i) / i, so its logarithm is a plain sum,
    // independent of lgamma. On a small scale, C(4, 2) = 3/1 * 4/2 = 6.
    double log10_choose = 0;
    for (uint32_t i = 1; i <= 300000; ++i) log10_choose += std::log10((300000.0 + i) / i);
    EXPECT_NEAR(test.score(300000, 0), log10_choose, 1e-6);
    EXPECT_GT(test.score(300000, 0), 180000.0);
}

TEST(FisherTest, ScoreRisesWithPositivesAndFallsWithControls) {
    const FisherTest test(40, 70);
    for (uint32_t kp = 0; kp <= 40; ++kp)
        for (uint32_t kn = 0; kn <= 70; ++kn) {
            SCOPED_TRACE(testing::Message() << kp << " " << kn);
            // The guards keep the neighbouring count within its set. Equality is allowed, since
            // with no positives p is 1 for each control count.
            if (kn < 70) {
                EXPECT_GE(test.score(kp, kn), test.score(kp, kn + 1));
            }
            if (kp < 40) {
                EXPECT_LE(test.score(kp, kn), test.score(kp + 1, kn));
            }
        }
}

TEST(FisherTest, PassTableHoldsTheLargestPassingControlCount) {
    for (const double min_score : {0.5, 3.0, 10.71, 40.0}) {
        const FisherTest test(60, 45);
        const std::vector<int32_t> table = test.pass_table(min_score);
        // One entry for each positive count from 0 to 60.
        ASSERT_EQ(table.size(), 61u);
        for (uint32_t kp = 0; kp <= 60; ++kp) {
            // -1 means that no control count passes. With kp = 0 the score is 0, below each
            // threshold used here, so table[0] must be -1.
            int32_t largest = -1;
            // All control counts are tried without stopping at the first failure, so the expected
            // value does not depend on the scores being monotone.
            for (uint32_t kn = 0; kn <= 45; ++kn)
                if (test.score(kp, kn) >= min_score) largest = static_cast<int32_t>(kn);
            SCOPED_TRACE(testing::Message() << min_score << " " << kp);
            EXPECT_EQ(table[kp], largest);
        }
    }
}

}  // namespace
}  // namespace octamotif
