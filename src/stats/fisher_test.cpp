#include "stats/fisher_test.hpp"

#include <algorithm>
#include <cmath>

namespace octamotif {

namespace {

// A term below this share of the running sum no longer changes it in double precision.
constexpr double kNegligible = 1e-18;
constexpr double kLn10 = 2.302585092994046;

}  // namespace

FisherTest::FisherTest(uint32_t n_pos, uint32_t n_neg) : n_pos_(n_pos), n_neg_(n_neg) {
    const uint64_t total = uint64_t{n_pos} + n_neg;
    log_factorials_.resize(total + 1);
    // Summed logarithms drift by a rounding step per term; lgamma is exact to a few units in the
    // last place at every size, which keeps the differences of large factorials sound.
    for (uint64_t i = 0; i <= total; ++i) log_factorials_[i] = std::lgamma(static_cast<double>(i) + 1.0);
}

double FisherTest::log_factorial(uint64_t n) const {
    return n < log_factorials_.size() ? log_factorials_[n] : std::lgamma(static_cast<double>(n) + 1.0);
}

double FisherTest::log_p(uint32_t k_pos, uint32_t k_neg) const {
    const uint64_t total = uint64_t{n_pos_} + n_neg_;
    const uint64_t holding = uint64_t{k_pos} + k_neg;  // K: sequences holding the word
    const uint64_t drawn = n_pos_;                     // n
    const uint64_t low = drawn + holding > total ? drawn + holding - total : 0;
    const uint64_t high = std::min(holding, drawn);
    if (k_pos <= low) return 0.0;
    // P(X = x) = C(K, x) C(N - K, n - x) / C(N, n); t(x + 1) / t(x) = (K - x)(n - x) / ((x + 1)(N - K - n + x + 1)).
    const auto log_term = [&](uint64_t x) {
        return log_choose(holding, x) + log_choose(total - holding, drawn - x) - log_choose(total, drawn);
    };
    const auto ratio = [&](uint64_t x) {
        return (static_cast<double>(holding - x) * static_cast<double>(drawn - x)) /
               (static_cast<double>(x + 1) * static_cast<double>(total - holding - drawn + x + 1));
    };
    const uint64_t mode = ((drawn + 1) * (holding + 1)) / (total + 2);
    if (k_pos > mode) {
        // Above the mode the terms fall: sum them relative to the first.
        double sum = 1.0, term = 1.0;
        for (uint64_t x = k_pos; x < high; ++x) {
            term *= ratio(x);
            sum += term;
            if (term < sum * kNegligible) break;
        }
        return log_term(k_pos) + std::log(sum);
    }
    // The tail holds the mode: one minus the lower tail P(X <= k_pos - 1), whose terms fall
    // downward from k_pos - 1.
    double sum = 1.0, term = 1.0;
    for (uint64_t x = k_pos - 1; x > low; --x) {
        term /= ratio(x - 1);
        sum += term;
        if (term < sum * kNegligible) break;
    }
    const double lower = std::exp(log_term(k_pos - 1) + std::log(sum));
    return lower >= 1.0 ? 0.0 : std::log1p(-lower);
}

double FisherTest::score(uint32_t k_pos, uint32_t k_neg) const {
    const double s = -log_p(k_pos, k_neg) / kLn10;
    return s > 0.0 ? s : 0.0;
}

std::vector<int32_t> FisherTest::pass_table(double min_score) const {
    std::vector<int32_t> table(static_cast<size_t>(n_pos_) + 1, -1);
    // The largest passing k_neg never falls as k_pos grows, so one pointer walks up once.
    int64_t k_neg = -1;
    for (uint32_t k_pos = 0; k_pos <= n_pos_; ++k_pos) {
        while (k_neg + 1 <= static_cast<int64_t>(n_neg_) && score(k_pos, static_cast<uint32_t>(k_neg + 1)) >= min_score)
            ++k_neg;
        table[k_pos] = static_cast<int32_t>(k_neg);
    }
    return table;
}

}  // namespace octamotif
