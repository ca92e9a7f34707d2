#include "candidates/candidate_filters.hpp"

namespace octamotif {

ScoreFilter::ScoreFilter(const StatModel& model, double min_score, double min_count, uint32_t band_counts)
    : model_(model), min_score_(min_score), min_count_(min_count), binomial_(model.is_binomial()) {
    if (band_counts > 0)
        bands_ = std::make_unique<ScoreBands>(model, min_score, static_cast<uint16_t>(band_counts - 1));
}

ScoreFilter::~ScoreFilter() = default;

bool ScoreFilter::passes_slow(uint32_t code, double p, uint16_t k) const {
    const ScoreBands::Verdict verdict = bands_ ? bands_->classify(p, k) : ScoreBands::Verdict::kExact;
    if (verdict == ScoreBands::Verdict::kFails) return false;
    if (verdict == ScoreBands::Verdict::kExact) {
        // The weight truncated toward zero must be below k; a weight that is not a number
        // cannot be beaten.
        const ScoreOutlook outlook = model_.score_outlook(code, k);
        if (!outlook.beats_weight) return false;
        // The ceiling is the chi-squared score itself; for the binomial score it settles most
        // candidates without summing their tail.
        if (!(outlook.score_ceiling >= min_score_)) return false;
    }
    return !binomial_ || model_.binom_by_hash(code, k, 0) >= min_score_;
}

ContrastFilter::ContrastFilter(const StatModel& model, double max_score, bool binomial)
    : model_(model), max_score_(max_score), binomial_(binomial) {}

bool ContrastFilter::keeps(uint32_t code, uint16_t k) const {
    if (binomial_) {
        // A score never exceeds its ceiling (the largest tail term): a ceiling below the maximum
        // keeps the candidate without summing the tail.
        const double ceiling =
            binom_tail_score_ceiling(model_.motif_probability_x4(code), model_.get_avg_hashes_per_sequence(),
                                     model_.get_log10_binomial(), k, model_.get_bonferroni_term());
        if (max_score_ > ceiling) return true;
    }
    const double s = binomial_ ? model_.binom_by_hash(code, k, 0) : model_.chi2_by_hash(code, k);
    return max_score_ > s;
}

}  // namespace octamotif
