#include "candidates/candidate_filters.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/run_parallel.hpp"

namespace octamotif {

namespace {

// log10 of kMaxTailTerms, with room for the rounding of the sum and its logarithm.
static_assert(kMaxTailTerms == 1000, "kTailSumDecades is log10 of kMaxTailTerms");
constexpr double kTailSumDecades = 3.0 + 1e-6;

}  // namespace

ScoreFilter::ScoreFilter(const StatModel& model, double min_score, double min_count, uint32_t band_counts,
                         uint32_t pass_limit_counts)
    : model_(model), min_score_(min_score), min_count_(min_count), binomial_(model.is_binomial()) {
    if (band_counts > 0) bands_ = std::make_unique<ScoreBands>(model, min_score, band_counts - 1);
    // The quick table gives exactly the sure failures of passes(): a count below min_count fails
    // at any p (also one that is not a number), the rest as the bands say.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const Quick never{kInf, 0.0, kInf};
    quick_.assign(static_cast<size_t>(band_counts) + 1, never);
    for (uint32_t k = 0; k < band_counts; ++k) {
        if (!(k >= min_count_)) {
            quick_[k] = Quick{-kInf, kInf, -kInf};
            continue;
        }
        if (!bands_) continue;
        const ScoreBands::Thresholds t = bands_->thresholds(k);
        quick_[k] = Quick{t.ceiling_fails_above, t.weight_beaten_below, t.weight_fails_above};
    }
    // Where a count of k may still pass: below the first probability from which it surely fails.
    // Each count below kDenseLimitCounts and each grid point is worked out alone (by the workers).
    std::vector<uint32_t> points;
    for (uint32_t k = 0; k < pass_limit_counts;) {
        points.push_back(k);
        const uint32_t step = k < kDenseLimitCounts ? 1u : k / kLimitGridShare;
        k = k + 1 == pass_limit_counts
                ? pass_limit_counts
                : static_cast<uint32_t>(std::min<uint64_t>(pass_limit_counts - 1, uint64_t{k} + step));
    }
    std::vector<double> limits(points.size());
    constexpr uint32_t kLimitChunk = 64;
    parallel_for(static_cast<uint32_t>(points.size()), points.size() > kLimitChunk ? worker_count() : 1, kLimitChunk,
                 [&](uint32_t begin, uint32_t end, uint32_t) {
                     for (uint32_t i = begin; i < end; ++i) limits[i] = limit_of_count(points[i]);
                 });
    pass_limit_.assign(pass_limit_counts, 0.0);
    double running = -kInf;
    uint32_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        running = std::max(running, limits[i]);
        for (; k <= points[i]; ++k) pass_limit_[k] = running;
    }
}

double ScoreFilter::limit_of_count(uint32_t k) const {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (!(k >= min_count_) || k == 0) return -kInf;
    if (fails_from(0.0, k)) return 0.0;
    if (!fails_from(1.0, k)) return kInf;
    // A bisection over the bit patterns of [0, 1]; each end it settles on is checked itself.
    uint64_t lo = std::bit_cast<uint64_t>(0.0), hi = std::bit_cast<uint64_t>(1.0);
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (fails_from(std::bit_cast<double>(mid), k))
            hi = mid;
        else
            lo = mid;
    }
    return std::bit_cast<double>(hi);
}

bool ScoreFilter::fails_from(double from, uint32_t k) const {
    const double margin = 1e-9 * std::max(1.0, std::fabs(min_score_));
    // The weight grows with p: once it reaches k, the count no longer beats its integer part.
    const double weight = model_.random_weight_of_probability(from);
    if (weight >= k * (1.0 + 1e-9)) return true;
    if (!binomial_) {
        // With the weight below k the chi-squared score (k - E)^2 / E falls as E (and p) grows.
        if (!(weight < k)) return false;
        const double score = model_.score_ceiling_of_probability(from, k);
        return score + margin < min_score_;
    }
    // The computed tail leaves out terms more than five decades below its largest one: at most
    // n + 1 of them, so it is below the true tail by less than a share (n + 1) * 1e-5, as long as
    // every term within those decades is summed (at most 1000 of them: sure up to 20,000
    // sequences). The true score only falls as p grows.
    constexpr int64_t kMaxSequencesForBound = 20000;
    const int64_t n = model_.sequence_count();
    if (n > kMaxSequencesForBound) {
        // No candidate passes with a score ceiling (its largest tail term) below min_score, and
        // while the weight is below k the largest term is the one of k, which grows with p.
        if (!(weight < k)) return false;
        return model_.score_ceiling_of_probability(from, k) + margin < min_score_;
    }
    const double slack = std::log10(1.0 + static_cast<double>(n + 1) * 1e-5);
    const double score = binom_tail_score(from, model_.get_avg_windows_per_sequence(), model_.get_log10_binomial(), k,
                                          0.0, model_.get_bonferroni_term());
    return score + slack + margin < min_score_;
}

size_t ScoreFilter::prefilter(const double* p, const uint32_t* k, size_t n, uint32_t* maybe) const {
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        maybe[m] = static_cast<uint32_t>(i);
        m += surely_fails(p[i], k[i]) ? 0 : 1;
    }
    return m;
}

ScoreFilter::~ScoreFilter() = default;

bool ScoreFilter::passes_slow(uint32_t code, double p, uint32_t k) const {
    const ScoreBands::Verdict verdict = bands_ ? bands_->classify(p, k) : ScoreBands::Verdict::kExact;
    if (verdict == ScoreBands::Verdict::kFails) return false;
    // The binomial score's largest tail term plus the Bonferroni term; infinite where not known.
    double ceiling = std::numeric_limits<double>::infinity();
    if (verdict == ScoreBands::Verdict::kExact) {
        // The weight truncated toward zero must be below k; a weight that is not a number
        // cannot be beaten.
        const ScoreOutlook outlook = model_.score_outlook(code, k);
        if (!outlook.beats_weight) return false;
        // The ceiling is the chi-squared score itself; for the binomial score it settles most
        // candidates without summing their tail.
        if (!(outlook.score_ceiling >= min_score_)) return false;
        ceiling = outlook.score_ceiling;
    } else if (binomial_) {
        const StatModel::BinomOutlook outlook = model_.binom_outlook(code, k);
        if (outlook.walks) ceiling = outlook.largest + model_.get_bonferroni_term();
    }
    if (!binomial_) return true;
    // No summed term exceeds the largest and at most kMaxTailTerms are summed, so the tail is at
    // most that many times its largest term: with that term so far above min_score, the score
    // passes without the sum.
    if (std::isfinite(ceiling) && ceiling >= min_score_ + kTailSumDecades) return true;
    return model_.binom_by_code(code, k, 0) >= min_score_;
}

ContrastFilter::ContrastFilter(const StatModel& model, double max_score, bool binomial)
    : model_(model), max_score_(max_score), binomial_(binomial) {}

bool ContrastFilter::keeps(uint32_t code, uint32_t k) const {
    if (binomial_) {
        // A score never exceeds its ceiling (the largest tail term): a ceiling below the maximum
        // keeps the candidate without summing the tail.
        const double ceiling =
            binom_tail_score_ceiling(model_.motif_probability_x4(code), model_.get_avg_windows_per_sequence(),
                                     model_.get_log10_binomial(), k, model_.get_bonferroni_term());
        if (max_score_ > ceiling) return true;
    }
    const double s = binomial_ ? model_.binom_by_code(code, k, 0) : model_.chi2_by_code(code, k);
    return max_score_ > s;
}

}  // namespace octamotif
