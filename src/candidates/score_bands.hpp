// Probability bands of the score filter: for each count, the per-window probabilities at which
// its decisions flip, so that most candidates are settled by their probability alone, without a
// logarithm or an exponential. Built with worker threads through parallel_for.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/stat_model.hpp"

namespace octamotif {

// For a count k the random weight grows with the probability p, and while the count beats the
// weight the chi-squared score and the ceiling of the binomial score (its largest tail term)
// fall with p. A bisection
// over the computed functions finds where each decision flips; a thin band around each flip,
// and any count whose flip is not clear by a wide margin, is left to the exact computation.
class ScoreBands {
public:
    enum class Verdict {
        kFails,          // the count does not beat the weight, or the score ceiling is below min_score
        kPassesCeiling,  // the count beats the weight and the score ceiling reaches min_score
        kExact,          // too close to a flip: compute the figures
    };

    // Bands for counts 0 .. max_count.
    ScoreBands(const StatModel& model, double min_score, uint32_t max_count);

    Verdict classify(double p, uint32_t k) const {
        if (k == 0) return Verdict::kFails;  // no weight is below 0
        if (k >= bands.size()) return Verdict::kExact;
        const Band& band = bands[k];
        if (!band.usable || !(p >= 0.0)) return Verdict::kExact;
        if (p > band.weight_fails_above) return Verdict::kFails;
        if (p >= band.weight_beaten_below) return Verdict::kExact;
        if (!band.ceiling_usable) return Verdict::kExact;
        if (p > band.ceiling_fails_above) return Verdict::kFails;
        if (p >= band.ceiling_reached_below) return Verdict::kExact;
        return Verdict::kPassesCeiling;
    }

    // The sure-failure thresholds of count k: classify gives kFails above weight_fails_above, and
    // between ceiling_fails_above and weight_beaten_below; thresholds of an unusable band never
    // match (infinity, or an empty range), and a count of 0 fails at any p.
    struct Thresholds {
        double ceiling_fails_above;
        double weight_beaten_below;
        double weight_fails_above;
    };
    Thresholds thresholds(uint32_t k) const;

private:
    struct Band {
        bool usable = false;
        double weight_beaten_below = 0;  // p below: truncated weight < k for sure
        double weight_fails_above = 0;   // p above: it is not
        bool ceiling_usable = false;
        double ceiling_reached_below = 0;  // p below (and the weight beaten): ceiling >= min_score
        double ceiling_fails_above = 0;    // p above (and the weight beaten): ceiling < min_score
    };
    std::vector<Band> bands;
};

}  // namespace octamotif
