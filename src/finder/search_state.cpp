/*
 * Carries one pass from iteration to iteration: counting refreshes counts_ and data_, select
 * scores those counts, and remaining_sequences reads data_. With the binomial score, each
 * selection also decides whether the next one recalculates in full.
 */
#include "finder/search_state.hpp"

#include <cmath>

#include "base/timer.hpp"
#include "finder/find_most_important_motif.hpp"

namespace octamotif {

void SearchState::count(const CountingSetup& setup, const SequenceSet& set, const std::vector<uint32_t>& candidates,
                        const std::vector<uint32_t>& excluded, bool whole_sequences) {
    run_counting(setup, counts_, set, candidates, data_, split_data_, excluded, whole_sequences);
}

void SearchState::prepare_first_sweep(const CountingSetup& setup, const SequenceSet& set, bool whole_sequences) {
    data_ = PreparedSet{};
    prepare_set(engine_params(setup, set, whole_sequences), set, data_);
}

MotifData SearchState::select(const std::vector<uint32_t>& candidates, const StatModel& model, double min_count) {
    if (binomial_ && score_cache_.size() != candidates.size()) score_cache_.resize(candidates.size(), 0.0);
    const MotifData best = find_most_important_motif(counts_, candidates, model, min_count, binomial_, previous_counts_,
                                                     score_cache_, recalc_);
    if (binomial_) {
        if (recalc_) {
            reference_ = best.score;
            recalc_ = false;
        } else if (reference_ < 0) {
            // While the reference stays negative, every second selection is a full recalculation.
            recalc_ = true;
        } else {
            // Drift is measured from the last full recalculation: with reference 1200, a best
            // score of 700 triggers one, 701 does not.
            recalc_ = std::fabs(best.score - reference_) >= kRecalcDistance;
        }
        previous_counts_ = counts_;
    }
    return best;
}

uint32_t SearchState::remaining_sequences() const {
    Timer timer("calc_unique_sequence_ids", true);
    // Ids index this directly, so they must not exceed data_.count; 0 is skipped, and ids 3, 0, 3,
    // 5 give 2.
    std::vector<uint8_t> seen(static_cast<size_t>(data_.count) + 1, 0);
    uint32_t unique = 0;
    for (const uint32_t id : data_.sequence_ids) {
        if (id == 0 || seen[id]) continue;
        seen[id] = 1;
        ++unique;
    }
    return unique;
}

}  // namespace octamotif
