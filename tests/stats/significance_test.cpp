// p-values and E-values: the binomial tail against a direct sum in long double, the chi-squared
// tail against erfc and its inverse, E = p x 15^8, and the text of values far below the
// smallest double.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "report/significance_text.hpp"
#include "stats/significance.hpp"
#include "stats/stat_model.hpp"
#include "support/brute_force.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

TEST(Significance, BinomialTailEqualsTheDirectSum) {
    struct Case {
        double p;
        int32_t windows;
        uint32_t n, k;
    };
    // From a p-value near 1 to ones far below the smallest double (long double reaches 1e-4951).
    const std::vector<Case> cases = {
        {1e-3, 186, 40, 1},    {1e-3, 186, 40, 12},     {4.6e-5, 386, 150, 62}, {1.5e-5, 186, 18, 9},
        {2e-6, 386, 800, 300}, {1e-4, 100, 2000, 1500}, {0.2, 10, 30, 30},      {3e-5, 186, 5000, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("p " + std::to_string(c.p) + ", n " + std::to_string(c.n) + ", k " + std::to_string(c.k));
        const long double expected = direct_log10_binomial_tail(c.p, c.windows, c.n, c.k);
        const double got = log10_binomial_tail(c.p, c.windows, calc_log10_binomial(c.n), c.k);
        EXPECT_NEAR(got, static_cast<double>(expected), 1e-9 * std::max(1.0L, std::fabs(expected)));
        const Significance s = significance_of_log10_p(got);
        EXPECT_NEAR(s.log10_e - s.log10_p, std::log10(2562890625.0), 1e-12) << "E = p x 15^8";
        EXPECT_TRUE(s.finite());
    }
    const auto table = calc_log10_binomial(10);
    EXPECT_EQ(log10_binomial_tail(1e-3, 50, table, 0), 0.0) << "k = 0 is certain";
    EXPECT_EQ(log10_binomial_tail(0.0, 50, table, 1), -INFINITY) << "no chance occurrence at all";
    EXPECT_EQ(log10_binomial_tail(1e-3, 50, table, 11), -INFINITY) << "more than n";
    EXPECT_FALSE(significance_of_log10_p(-INFINITY).finite());
}

TEST(Significance, BinomialPValueLiesUnderTheScore) {
    // The score sums the terms within five decades of the largest; the p-value sums them all, so
    // -log10 p is the score or a hair below it.
    const auto table = calc_log10_binomial(150);
    for (const uint32_t k : {5u, 20u, 62u, 140u}) {
        SCOPED_TRACE(k);
        const double score = binom_tail_score_plain(4.6e-5, 386, table, k, 0.0, 0.0);
        const double log10_p = log10_binomial_tail(4.6e-5, 386, table, k);
        EXPECT_LE(-log10_p, score + 1e-9);
        EXPECT_NEAR(-log10_p, score, 1e-4);
    }
}

TEST(Significance, ChiSquaredTailAndItsInverse) {
    struct Case {
        double x;
        double log10_tail;
    };
    const std::vector<Case> cases = {
        {0.0, 0.0},
        {3.841458820694124, std::log10(0.05)},  // the 5% point with one degree of freedom
        {6.634896601021214, std::log10(0.01)},
        {10.827566170662733, std::log10(0.001)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(log10_chi2_tail(c.x), c.log10_tail, 1e-9);
    }
    // Up to where erfc underflows, the tail is erfc itself; beyond, its asymptote continues it.
    for (const double x : {0.5, 1.0, 10.0, 100.0, 1000.0, 1350.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(log10_chi2_tail(x), std::log10(std::erfc(std::sqrt(x / 2))), 1e-9 * std::max(1.0, x));
    }
    EXPECT_NEAR(log10_chi2_tail(1352.0 - 1e-6), log10_chi2_tail(1352.0 + 1e-6), 1e-6) << "no step at the switch";
    EXPECT_EQ(power_of_ten_text(log10_chi2_tail(2000.0)), "9.05e-437") << "erfc(sqrt(1000)) through its asymptote";
    for (const double x : {0.1, 3.84, 45.0, 3000.0, 1e5}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(chi2_of_log10_tail(log10_chi2_tail(x)), x, 1e-9 * x);
    }
}

TEST(Significance, MinimumScoreOfAnEValue) {
    // E <= 0.05 is a binomial score of 8 log10 15 - log10 0.05, or log10 20 with the Bonferroni
    // term; for chi-squared, the value whose tail is 0.05 / 15^8.
    const double bonferroni = -std::log10(2562890625.0);
    EXPECT_NEAR(min_score_for_e_value(0.05, true, 0.0), std::log10(2562890625.0) + std::log10(20.0), 1e-12);
    EXPECT_NEAR(min_score_for_e_value(0.05, true, bonferroni), std::log10(20.0), 1e-12);
    const double chi2 = min_score_for_e_value(0.05, false, 0.0);
    EXPECT_NEAR(log10_chi2_tail(chi2), std::log10(0.05 / 2562890625.0), 1e-9);
}

TEST(SignificanceText, AnyExponentWithoutUnderflow) {
    struct Case {
        double log10_value;
        int digits;
        const char* text;
    };
    const std::vector<Case> cases = {
        {-2.0, 3, "1.00e-02"},
        {0.0, 3, "1.00e+00"},
        {-59.1568, 3, "6.97e-60"},
        {-400.5, 3, "3.16e-401"},
        {1.0, 3, "1.00e+01"},
        {-949.0 + std::log10(1.83), 3, "1.83e-949"},  // far below the smallest double
        {-12345.0, 3, "1.00e-12345"},
        {std::log10(9.996), 3, "1.00e+01"},  // rounds up into the next decade
        {std::log10(0.05), 1, "5e-02"},
        {-std::numeric_limits<double>::infinity(), 3, "0"},
        {std::numeric_limits<double>::infinity(), 3, "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(power_of_ten_text(c.log10_value, c.digits), c.text);
    }
}
