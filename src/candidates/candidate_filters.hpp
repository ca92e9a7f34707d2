// The per-candidate decisions of the two filters that shorten the candidate list: whether a
// candidate can still become a result (score filter) and whether it stays below the maximum
// score of the contrast set (contrast filter). Both are read-only after construction and safe
// to call from any number of threads; the score filter's probability bands are built with workers.
#pragma once

#include <cstdint>
#include <memory>

#include "candidates/score_bands.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

// A candidate passes when its count reaches min_count, beats the integer part of its random
// weight, and its score (bound 0) reaches min_score; a score that is not a number fails.
class ScoreFilter {
public:
    // Bands for the counts 0 .. band_counts - 1 settle most candidates by their probability alone;
    // band_counts 0 builds none.
    ScoreFilter(const StatModel& model, double min_score, double min_count, uint32_t band_counts);
    ~ScoreFilter();

    bool passes(uint32_t code, uint16_t k) const { return passes(code, model_.motif_probability_x4(code), k); }
    // The same, given p = motif_probability_x4(code) already worked out.
    bool passes(uint32_t code, double p, uint16_t k) const {
        if (!(k >= min_count_)) return false;
        if (bands_ && bands_->surely_fails(p, k)) return false;
        return passes_slow(code, p, k);
    }

private:
    bool passes_slow(uint32_t code, double p, uint16_t k) const;

    const StatModel& model_;
    double min_score_;
    double min_count_;
    bool binomial_;
    std::unique_ptr<ScoreBands> bands_;
};

// A candidate stays when max_score is above its contrast score, binom_by_hash(code, k, 0) or
// chi2_by_hash(code, k); a score that is not a number drops it.
class ContrastFilter {
public:
    ContrastFilter(const StatModel& model, double max_score, bool binomial);

    bool keeps(uint32_t code, uint16_t k) const;

private:
    const StatModel& model_;
    double max_score_;
    bool binomial_;
};

}  // namespace octamotif
