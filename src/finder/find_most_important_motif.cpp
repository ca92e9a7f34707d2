#include "finder/find_most_important_motif.hpp"

#include <cmath>
#include <limits>

#include "base/run_parallel.hpp"
#include "base/timer.hpp"

namespace octamotif {

namespace {

constexpr double kNoScore = -100000.0;  // running best before any candidate qualified

// Whether the binomial score of `code` with count c cannot beat `best`, told without summing its
// tail: only where binom_by_code would sum it (a bound it returns unsummed keeps that value).
bool cannot_beat(const StatModel& model, uint32_t code, uint32_t c, double best) {
    if (!(best > kNoScore)) return false;
    const StatModel::BinomOutlook outlook = model.binom_outlook(code, c);
    return outlook.walks && !(best > kBoundMargin + outlook.largest) && outlook.ceiling <= best;
}

}  // namespace

MotifData find_most_important_motif(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                                    const StatModel& model, double min_count, bool binomial,
                                    const std::vector<uint32_t>& previous_counts, std::vector<double>& score_cache,
                                    bool recalc) {
    Timer timer("find_most_important_motif", true);
    const uint32_t total = static_cast<uint32_t>(counts.size());
    const uint32_t threads = worker_count();
    // Slots follow index order because chunks are claimed in index order; an unreached slot
    // keeps score 0 and a chunk without a qualifying candidate writes -1.
    std::vector<MotifData> slots(2 * static_cast<size_t>(threads));
    const uint32_t chunk = static_cast<uint32_t>(static_cast<double>(total) / (2.0 * threads) + 1.0);

    parallel_for(total, threads, chunk, [&](uint32_t begin, uint32_t end, uint32_t) {
        double best = kNoScore;
        int64_t best_index = -1;
        for (uint32_t i = begin; i < end; ++i) {
            const uint32_t c = counts[i];
            if (c == 0) continue;
            const uint32_t code = candidates[i];
            double score;
            if (binomial && (recalc || previous_counts.empty() || previous_counts[i] != c)) {
                // The weight, the outlook and the score from one evaluation of the probability. A
                // candidate that cannot beat the best so far is left unsummed (a NaN in the cache)
                // and summed when a later call needs its score.
                const StatModel::BinomCandidate found =
                    model.binom_candidate(code, c, min_count, best > kNoScore, best);
                if (!found.qualifies) {
                    counts[i] = 0;
                    continue;
                }
                if (found.cannot_beat) {
                    score_cache[i] = std::numeric_limits<double>::quiet_NaN();
                    continue;
                }
                score = found.score;
                score_cache[i] = score;
            } else if (!binomial) {
                if (static_cast<int64_t>(model.get_random_weight(code)) >= c || c < min_count) {
                    counts[i] = 0;
                    continue;
                }
                score = model.chi2_by_code(code, c);
            } else {
                // The count is the one the cache was taken at, and a candidate that failed then
                // was set to 0: it qualified with this count and this model, so it still does.
                score = score_cache[i];
                if (std::isnan(score)) {
                    if (cannot_beat(model, code, c, best)) continue;
                    // The score an unsummed candidate would have had: summed whatever the bound.
                    score = model.binom_by_code(code, c, -std::numeric_limits<double>::infinity());
                    score_cache[i] = score;
                }
            }
            if (score > best) {
                best = score;
                best_index = i;
            }
        }
        MotifData& slot = slots[begin / chunk];
        if (best_index < 0)
            slot = MotifData{0, 0, -1.0};
        else
            slot = MotifData{candidates[best_index], counts[best_index], best};
    });

    MotifData result = slots[0];
    for (size_t s = 1; s < slots.size(); ++s)
        if (slots[s].score > result.score) result = slots[s];
    return result;
}

}  // namespace octamotif
