#include "candidates/score_bands.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "base/run_parallel.hpp"

namespace octamotif {

namespace {

constexpr double kBandWidth = 1e-5;  // relative half-width of the band left around a flip
// Margins the computed figures must clear at the band edges: far above their rounding errors
// (about 1e-12 of the weight; about 1e-7 of a score for 65,535 sequences).
constexpr double kWeightMargin = 1e-6;
constexpr double kScoreMargin = 1e-5;
constexpr double kRelativeScoreMargin = 1e-10;  // plus this share of the minimum score

// Largest p in [lo, hi] (bisection over the ordered bit patterns of non-negative doubles) at
// which holds(p) is true, given holds(lo) and not holds(hi).
template <typename Predicate>
double last_true(double lo, double hi, const Predicate& holds) {
    uint64_t a = std::bit_cast<uint64_t>(lo), b = std::bit_cast<uint64_t>(hi);
    while (b - a > 1) {
        const uint64_t mid = a + (b - a) / 2;
        if (holds(std::bit_cast<double>(mid)))
            a = mid;
        else
            b = mid;
    }
    return std::bit_cast<double>(a);
}

}  // namespace

ScoreBands::ScoreBands(const StatModel& model, double min_score, uint32_t max_count) : bands(max_count + 1u) {
    const int64_t n = model.sequence_count();
    const double score_margin = kScoreMargin + kRelativeScoreMargin * std::fabs(min_score);
    const uint32_t workers = worker_count();
    const auto count = static_cast<uint32_t>(bands.size());
    parallel_for(count, workers, even_share(count, workers), [&](uint32_t begin, uint32_t end, uint32_t) {
        for (uint32_t k = std::max<uint32_t>(begin, 1); k < end; ++k) {
            // A count of n or more leaves the weight next to n, where Q underflows: exact path.
            if (k >= n) continue;
            Band& band = bands[k];
            const auto weight = [&](double p) { return model.random_weight_of_probability(p); };
            const double flip = last_true(0.0, 1.0, [&](double p) { return weight(p) < k; });
            band.weight_beaten_below = flip * (1 - kBandWidth);
            band.weight_fails_above = std::min(1.0, flip * (1 + kBandWidth));
            if (!(weight(band.weight_beaten_below) <= k - kWeightMargin)) continue;
            if (band.weight_fails_above < 1.0 && !(weight(band.weight_fails_above) >= k + kWeightMargin)) continue;
            band.usable = true;

            // Below weight_beaten_below the weight (the mean) stays below k, so the chi-squared
            // score falls as p grows, and so does the binomial ceiling: its largest tail term is
            // the k-th.
            const auto ceiling = [&](double p) { return model.score_ceiling_of_probability(p, k); };
            const double top = band.weight_beaten_below;
            if (ceiling(top) >= min_score + score_margin) {
                band.ceiling_reached_below = band.ceiling_fails_above = top;
                band.ceiling_usable = true;
                continue;
            }
            if (!(ceiling(0.0) >= min_score)) continue;
            const double reach = last_true(0.0, top, [&](double p) { return ceiling(p) >= min_score; });
            band.ceiling_reached_below = reach * (1 - kBandWidth);
            band.ceiling_fails_above = std::min(top, reach * (1 + kBandWidth));
            if (!(ceiling(band.ceiling_reached_below) >= min_score + score_margin)) continue;
            if (band.ceiling_fails_above < top && !(ceiling(band.ceiling_fails_above) <= min_score - score_margin))
                continue;
            band.ceiling_usable = true;
        }
    });
}

ScoreBands::Thresholds ScoreBands::thresholds(uint32_t k) const {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    if (k == 0) return Thresholds{-kNever, kNever, -kNever};
    Thresholds t{kNever, 0.0, kNever};
    if (k >= bands.size() || !bands[k].usable) return t;
    const Band& band = bands[k];
    t.weight_fails_above = band.weight_fails_above;
    if (band.ceiling_usable) {
        t.ceiling_fails_above = band.ceiling_fails_above;
        t.weight_beaten_below = band.weight_beaten_below;
    }
    return t;
}

}  // namespace octamotif
