// Parallel choice of the best-scoring qualifying candidate of one search iteration.
// Starts worker threads through parallel_for; each score cache entry is written by one worker.
#pragma once

#include <cstdint>
#include <vector>

#include "finder/motif_data.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

// Best candidate by score among those with a count above the integer part of their random
// weight and at least min_count; ties go to the lowest index. An empty record (code 0, count 0)
// when none qualifies. Counts only fall between iterations, so a candidate that fails either
// test never qualifies again: its count is set to 0, which the counting runs leave as it is or
// count again. With the binomial score and no recalculation, a count equal to its previous count
// is the one its cached score was taken at, so it qualified then and is not tested again.
MotifData find_most_important_motif(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                                    const StatModel& model, double min_count, bool binomial,
                                    const std::vector<uint32_t>& previous_counts, std::vector<double>& score_cache,
                                    bool recalc);

}  // namespace octamotif
