#include "stats/stat_model.hpp"

#include <algorithm>
#include <cmath>

namespace octamotif {

namespace {

// Everything of one binomial score that does not depend on i.
struct TailSetup {
    double d;  // -n * log10(Q)
    double f;  // log10((1 - Q) / Q)
    double q;  // Q, the probability that a sequence does not contain the motif
};

TailSetup tail_setup(double p, int32_t windows, uint32_t n) {
    const double a = windows * std::log(1.0 - p);
    const double q = std::exp(a);
    const double f = std::log10((1.0 - q) / q);
    const double d = -(a * (n * kLog10E));
    return TailSetup{d, f, q};
}

// t(i): negative log10 of the probability that exactly i sequences contain the motif.
inline double tail_term(const TailSetup& s, const double* log10_binomial, uint32_t i) {
    return (s.d - i * s.f) - log10_binomial[i];
}

}  // namespace

std::vector<double> calc_log10_binomial(uint32_t n) {
    std::vector<double> table(static_cast<size_t>(n) + 1);
    table[0] = 0;
    for (uint32_t i = 1; i <= n; ++i)
        table[i] = table[i - 1] + std::log10(static_cast<double>(n + 1 - i) / static_cast<double>(i));
    return table;
}

double binom_tail_score_plain(double p, int32_t windows, const std::vector<double>& log10_binomial, uint32_t k,
                              double bound, double bonferroni_term) {
    const uint32_t n = static_cast<uint32_t>(log10_binomial.size() - 1);
    const TailSetup s = tail_setup(p, windows, n);
    if (k == 0) return 0;
    const double* lb = log10_binomial.data();
    double m = INFINITY;
    for (uint32_t i = k; i <= n; ++i) {
        const double t = tail_term(s, lb, i);
        if (t < m) m = t;
    }
    if (bound > kBoundMargin + m) return m;
    double sum = 0;
    uint32_t terms = 0;
    for (uint32_t i = k; i <= n; ++i) {
        const double x = tail_term(s, lb, i) - m;
        if (x <= kTailDecades) {
            sum += std::pow(0.1, x);
            if (++terms == kMaxTailTerms) break;
        }
    }
    return (m + bonferroni_term) - std::log10(sum);
}

// t(i) is convex in i (its differences -f - log10((n - i) / (i + 1)) increase with i), and the
// computed values differ from the exact ones by far less than `tol`. So a walk from the mode of
// the binomial that stops at the first value more than tol above the best one seen has seen the
// smallest computed value; and outside the first points that lie more than 5 + tol above m on
// either side no term can pass the 5-decade test. Terms are summed in ascending i as the walk over
// every i sums them.
namespace {

// The largest term of the tail: m, the smallest t(i) over i = k..n, and where it lies.
struct TailPeak {
    TailSetup setup;
    double m;
    uint32_t best_i;
    double tol;
};

TailPeak find_tail_peak(const TailSetup& setup, const double* lb, uint32_t n, uint32_t k) {
    TailPeak peak{setup, 0.0, 0, 0.0};
    const TailSetup& s = peak.setup;
    const double scale = std::fabs(s.d) + n * std::fabs(s.f) + n * 0.302 + 1.0;
    peak.tol = scale * 1e-12;
    // Start from the mode of Bin(n, 1 - Q), clamped to [k, n].
    double mode = std::floor((n + 1.0) * (1.0 - s.q));
    if (!(mode >= k)) mode = k;
    if (mode > n) mode = n;
    uint32_t best_i = static_cast<uint32_t>(mode);
    double m = tail_term(s, lb, best_i);
    for (uint32_t i = best_i; i > k;) {
        --i;
        const double t = tail_term(s, lb, i);
        if (t < m) {
            m = t;
            best_i = i;
        } else if (t > m + peak.tol) {
            break;
        }
    }
    for (uint32_t i = static_cast<uint32_t>(mode); i < n;) {
        ++i;
        const double t = tail_term(s, lb, i);
        if (t < m) {
            m = t;
            best_i = i;
        } else if (t > m + peak.tol) {
            break;
        }
    }
    peak.m = m;
    peak.best_i = best_i;
    return peak;
}

bool peak_walk_applies(const TailSetup& s, uint32_t k, uint32_t n) {
    return k <= n && std::isfinite(s.d) && std::isfinite(s.f);
}

}  // namespace

// t(i) is convex in i (its differences -f - log10((n - i) / (i + 1)) increase with i), and the
// computed values differ from the exact ones by far less than `tol`. So a walk from the mode of
// the binomial that stops at the first value more than tol above the best one seen has seen the
// smallest computed value; and outside the first points that lie more than 5 + tol above m on
// either side no term can pass the 5-decade test. Terms are summed in ascending i as the walk over
// every i sums them.
namespace {

// binom_tail_score once the largest term is found.
double tail_score_from_peak(const TailPeak& peak, const double* lb, uint32_t n, uint32_t k, double bound,
                            double bonferroni_term) {
    const TailSetup& s = peak.setup;
    const double m = peak.m;
    if (bound > kBoundMargin + m) return m;

    const double reach = kTailDecades + peak.tol;
    uint32_t first = peak.best_i;
    while (first > k && tail_term(s, lb, first - 1) - m <= reach) --first;
    double sum = 0;
    uint32_t terms = 0;
    for (uint32_t i = first; i <= n; ++i) {
        const double x = tail_term(s, lb, i) - m;
        if (x <= kTailDecades) {
            sum += std::pow(0.1, x);
            if (++terms == kMaxTailTerms) break;
        } else if (i > peak.best_i && x > reach) {
            break;
        }
    }
    return (m + bonferroni_term) - std::log10(sum);
}

// The ceiling of binom_outlook for a found peak: the sum holds the largest term (0.1^0 = 1)
// whenever fewer than kMaxTailTerms terms come before it, so its logarithm is not negative;
// otherwise it holds terms of at least 10^-5.
double outlook_ceiling(const TailPeak& peak, uint32_t k, double bonferroni_term) {
    const double slack = peak.best_i - k + 1 <= kMaxTailTerms ? 0.0 : kTailDecades + 1e-6;
    return (peak.m + bonferroni_term) + slack;
}

}  // namespace

double binom_tail_score(double p, int32_t windows, const std::vector<double>& log10_binomial, uint32_t k, double bound,
                        double bonferroni_term) {
    const uint32_t n = static_cast<uint32_t>(log10_binomial.size() - 1);
    if (k == 0) return 0;
    const TailSetup setup = tail_setup(p, windows, n);
    if (!peak_walk_applies(setup, k, n))
        return binom_tail_score_plain(p, windows, log10_binomial, k, bound, bonferroni_term);
    const double* lb = log10_binomial.data();
    return tail_score_from_peak(find_tail_peak(setup, lb, n, k), lb, n, k, bound, bonferroni_term);
}

namespace {

// The largest term's -log10 plus the Bonferroni term: the score never exceeds it, because the
// sum holds the largest term itself (0.1^0 = 1) and so its logarithm is not negative.
double tail_ceiling(const TailSetup& setup, const std::vector<double>& log10_binomial, uint32_t k,
                    double bonferroni_term) {
    const uint32_t n = static_cast<uint32_t>(log10_binomial.size() - 1);
    if (k == 0) return 0;
    if (!peak_walk_applies(setup, k, n)) return INFINITY;
    return find_tail_peak(setup, log10_binomial.data(), n, k).m + bonferroni_term;
}

}  // namespace

double binom_tail_score_ceiling(double p, int32_t windows, const std::vector<double>& log10_binomial, uint32_t k,
                                double bonferroni_term) {
    const uint32_t n = static_cast<uint32_t>(log10_binomial.size() - 1);
    return tail_ceiling(tail_setup(p, windows, n), log10_binomial, k, bonferroni_term);
}

StatModel::StatModel(const std::vector<std::string>& sequences, bool complementary_value, bool binomial_value,
                     double bonferroni_value)
    : sequences_info(parse_sequences(sequences)),
      complementary(complementary_value),
      binomial(binomial_value),
      bonferroni_term(bonferroni_value) {
    const uint32_t total = static_cast<uint32_t>(sequences_info.nucleotides.size());
    const uint32_t n = static_cast<uint32_t>(sequences_info.count);
    avg_windows_per_sequence = static_cast<int32_t>(total / n) - 7;
    if (!sequences_info.left_out.empty()) {
        // Windows holding a left-out letter are never counted: they leave the average too.
        uint64_t lost = 0;
        size_t offset = 0;
        for (const int32_t length : sequences_info.lengths) {
            for (const uint8_t counted : counted_windows(sequences_info.left_out.data() + offset, length))
                lost += counted ? 0 : 1;
            offset += static_cast<size_t>(length);
        }
        avg_windows_per_sequence = std::max<int32_t>(1, avg_windows_per_sequence - static_cast<int32_t>(lost / n));
    }
    if (complementary) avg_windows_per_sequence *= 2;
    log10_binomial = calc_log10_binomial(n);
}

void StatModel::block_probabilities_x4(uint32_t high_code, const uint32_t* low_codes, uint32_t count,
                                       double* out) const {
    if (const std::vector<double>* table = probability_x4_table()) {
        // The table form is table[low] * table[high]: one read of the high factor per block.
        const double high = (*table)[high_code & 0xFFFFu];
        for (uint32_t j = 0; j < count; ++j) out[j] = (*table)[low_codes[j] & 0xFFFFu] * high;
        return;
    }
    for (uint32_t j = 0; j < count; ++j) out[j] = motif_probability_x4((high_code << 16) | low_codes[j]);
}

namespace {

double chi2_of_weight(double e, uint32_t k) {
    const double diff = k - e;
    return diff * diff / e;
}

}  // namespace

double StatModel::get_random_weight(uint32_t code) const {
    return random_weight_of_probability(motif_probability_x4(code));
}

double StatModel::random_weight_of_probability(double p) const {
    const double q = std::exp(avg_windows_per_sequence * std::log(1.0 - p));
    return (1.0 - q) * sequences_info.count;
}

double StatModel::score_ceiling_of_probability(double p, uint32_t k) const {
    if (!binomial) return chi2_of_weight(random_weight_of_probability(p), k);
    return binom_tail_score_ceiling(p, avg_windows_per_sequence, log10_binomial, k, bonferroni_term);
}

double StatModel::chi2_by_code(uint32_t code, uint32_t k) const { return chi2_of_weight(get_random_weight(code), k); }

double StatModel::binom_by_code(uint32_t code, uint32_t k, double bound) const {
    return binom_tail_score(motif_probability_x4(code), avg_windows_per_sequence, log10_binomial, k, bound,
                            bonferroni_term);
}

ScoreOutlook StatModel::score_outlook(uint32_t code, uint32_t k) const {
    const uint32_t n = static_cast<uint32_t>(log10_binomial.size() - 1);
    // The same Q as get_random_weight computes, evaluated once for both figures.
    const TailSetup setup = tail_setup(motif_probability_x4(code), avg_windows_per_sequence, n);
    const double weight = (1.0 - setup.q) * sequences_info.count;
    // A count that does not beat the truncated weight never qualifies: no ceiling is worked out.
    if (!(std::trunc(weight) < k)) return ScoreOutlook{weight, false, 0.0};
    if (!binomial) return ScoreOutlook{weight, true, chi2_of_weight(weight, k)};
    return ScoreOutlook{weight, true, tail_ceiling(setup, log10_binomial, k, bonferroni_term)};
}

StatModel::BinomOutlook StatModel::binom_outlook(uint32_t code, uint32_t k) const {
    const uint32_t n = static_cast<uint32_t>(log10_binomial.size() - 1);
    const TailSetup setup = tail_setup(motif_probability_x4(code), avg_windows_per_sequence, n);
    if (k == 0 || !peak_walk_applies(setup, k, n)) return BinomOutlook{0.0, INFINITY, false};
    const TailPeak peak = find_tail_peak(setup, log10_binomial.data(), n, k);
    return BinomOutlook{peak.m, outlook_ceiling(peak, k, bonferroni_term), true};
}

StatModel::BinomCandidate StatModel::binom_candidate(uint32_t code, uint32_t k, double min_count, bool test_best,
                                                     double best) const {
    const uint32_t n = static_cast<uint32_t>(log10_binomial.size() - 1);
    const double p = motif_probability_x4(code);
    // The same Q as get_random_weight computes, evaluated once for the weight and the score.
    const TailSetup setup = tail_setup(p, avg_windows_per_sequence, n);
    BinomCandidate out{(1.0 - setup.q) * sequences_info.count, false, false, 0.0};
    if (static_cast<int64_t>(out.weight) >= k || k < min_count) return out;
    out.qualifies = true;
    if (k == 0) return out;  // a score of 0
    if (!peak_walk_applies(setup, k, n)) {
        out.score = binom_tail_score_plain(p, avg_windows_per_sequence, log10_binomial, k, best, bonferroni_term);
        return out;
    }
    const double* lb = log10_binomial.data();
    const TailPeak peak = find_tail_peak(setup, lb, n, k);
    if (test_best && !(best > kBoundMargin + peak.m) && outlook_ceiling(peak, k, bonferroni_term) <= best) {
        out.cannot_beat = true;
        return out;
    }
    out.score = tail_score_from_peak(peak, lb, n, k, best, bonferroni_term);
    return out;
}

double StatModel::binom_by_code_plain(uint32_t code, uint32_t k, double bound) const {
    return binom_tail_score_plain(motif_probability_x4(code), avg_windows_per_sequence, log10_binomial, k, bound,
                                  bonferroni_term);
}

}  // namespace octamotif
