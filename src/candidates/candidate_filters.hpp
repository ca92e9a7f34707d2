// The per-candidate decisions of the two filters that shorten the candidate list: whether a
// candidate can still become a result (score filter) and whether it stays below the maximum
// score of the contrast set (contrast filter). Both are read-only after construction and safe
// to call from any number of threads; the score filter's probability bands are built with workers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "candidates/score_bands.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

// A candidate passes when its count reaches min_count, beats the integer part of its random
// weight, and its score (bound 0) reaches min_score; a score that is not a number fails.
class ScoreFilter {
public:
    // Bands for the counts 0 .. band_counts - 1 settle most candidates by their probability alone;
    // band_counts 0 builds none. pass_limit() is known for the counts 0 .. pass_limit_counts - 1:
    // each count below kDenseLimitCounts has its own limit, larger ones take the limit of the
    // next point of a grid whose steps are a 1/kLimitGridShare part of the count.
    ScoreFilter(const StatModel& model, double min_score, double min_count, uint32_t band_counts,
                uint32_t pass_limit_counts = 0);
    ~ScoreFilter();

    bool passes(uint32_t code, uint32_t k) const { return passes(code, model_.motif_probability_x4(code), k); }
    // The same, given p = motif_probability_x4(code) already worked out.
    bool passes(uint32_t code, double p, uint32_t k) const {
        if (!(k >= min_count_) || surely_fails(p, k)) return false;
        return passes_slow(code, p, k);
    }

    // Writes to `maybe` the indices i < n whose candidate may pass (the others surely fail), in
    // ascending order, and returns how many: one table read and three comparisons per candidate,
    // without branches. `p[i]` is motif_probability_x4 of candidate i and `k[i]` its count; the
    // indices written still need passes().
    size_t prefilter(const double* p, const uint32_t* k, size_t n, uint32_t* maybe) const;

    // Whether a candidate of probability p and count k may pass: the test prefilter applies.
    bool may_pass(double p, uint32_t k) const { return !surely_fails(p, k); }

    // The largest probability at which a candidate whose count is at most k_max may still
    // pass: every candidate of higher probability surely fails (+infinity where nothing is known).
    double pass_limit(uint32_t k_max) const {
        return k_max < pass_limit_.size() ? pass_limit_[k_max] : std::numeric_limits<double>::infinity();
    }

    // The least count whose pass limit is not below p (pass_limit_counts() when none is): with a
    // count below it a candidate of probability p surely fails. 0 for a p that is not a number.
    uint32_t least_passing_count(double p) const {
        if (std::isnan(p)) return 0;
        return static_cast<uint32_t>(std::lower_bound(pass_limit_.begin(), pass_limit_.end(), p) - pass_limit_.begin());
    }

    static constexpr uint32_t kDenseLimitCounts = 1024;  // counts with a pass limit of their own
    static constexpr uint32_t kLimitGridShare = 256;     // grid step beyond them: count / 256

private:
    bool surely_fails(double p, uint32_t k) const {
        const Quick& q = quick_[std::min<size_t>(k, quick_.size() - 1)];
        // A p that is not a number compares false everywhere: only a count below min_count fails it.
        return (p > q.above) | ((p > q.low) & (p < q.high)) | (q.above == -std::numeric_limits<double>::infinity());
    }
    bool passes_slow(uint32_t code, double p, uint32_t k) const;
    // The first probability from which every candidate of count k surely fails.
    double limit_of_count(uint32_t k) const;
    // Whether every candidate of count k with p at or above `from` surely fails: the weight only
    // grows and the score only falls as p grows, so their values at `from` bound them all.
    bool fails_from(double from, uint32_t k) const;

    // Per count: the candidate surely fails when p > above, or when low < p < high.
    struct Quick {
        double low;
        double high;
        double above;
    };
    std::vector<Quick> quick_;  // counts 0 .. size - 2; the last entry (never fails) serves larger counts
    // Per count, the running maximum of the limits worked out for the counts (or grid points)
    // up to it; a count between grid points has the limit of the next point, which holds for
    // every count up to that point.
    std::vector<double> pass_limit_;

    const StatModel& model_;
    double min_score_;
    double min_count_;
    bool binomial_;
    std::unique_ptr<ScoreBands> bands_;
};

// A candidate stays when max_score is above its contrast score, binom_by_code(code, k, 0) or
// chi2_by_code(code, k); a score that is not a number drops it.
class ContrastFilter {
public:
    ContrastFilter(const StatModel& model, double max_score, bool binomial);

    bool keeps(uint32_t code, uint32_t k) const;

private:
    const StatModel& model_;
    double max_score_;
    bool binomial_;
};

}  // namespace octamotif
