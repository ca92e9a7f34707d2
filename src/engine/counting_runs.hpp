// Parallel counting runs: the number of sequences of a prepared set that contain each candidate,
// as 32-bit counts aligned with the candidate list. Each run starts worker_count() workers through
// parallel_for; workers claim contiguous chunks of candidates and own their engines, and tell the
// observer how far the run is after each chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "base/job_observer.hpp"
#include "engine/prepared_set.hpp"

namespace octamotif {

inline constexpr uint32_t kCountChunkTotal = 8388608;  // 2^23 candidates shared out per round of claims
inline constexpr uint32_t kMinCountChunk = 1024;       // candidates of the smallest claim

// Counts every candidate over `data`. Candidates without occurrences keep their previous entry,
// so callers clear `counts` first. Refuses a set of more than 65,535 sequences.
void count_all(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
               JobObserver& observer = no_observer());
// Counts again over `data` every candidate whose entry is not 0. Counts only fall as windows are
// masked, so a 0 stays 0 and is left uncounted.
void recount_nonzero(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
                     JobObserver& observer = no_observer());
// The counts of count_all, or of recount_nonzero when `nonzero_only`, through the window subsets
// of `data`, which must suit them (suits_window_subsets): candidates in ascending order share the
// sums of their first letters. Counts every candidate of its list, of any set size.
void count_through_window_subsets(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                                  const PreparedSet& data, bool nonzero_only, JobObserver& observer);
// Recounts over `data` only the candidates that occur in `split_data` (the windows the newest
// exclusions removed); the other counts keep their values, and so does a count of 0.
void recount_affected(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
                      const PreparedSet& split_data, JobObserver& observer = no_observer());
// About how many candidates recount_affected would count again: those of every stride-th index
// that it would, times the stride. No threads.
uint64_t estimate_affected(const std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                           const PreparedSet& split_data, uint32_t stride);
// The same counts as recount_affected, through the touched sequences alone: `before` and `after`
// hold only the sequences with a window in `split_data` (in any order), prepared without and with
// the newest exclusion. A candidate's count falls by the touched sequences that held it before
// and hold it no more; the counts must be exact for the data before the exclusion.
void recount_touched(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                     const PreparedSet& split_data, const PreparedSet& before, const PreparedSet& after,
                     JobObserver& observer = no_observer());

}  // namespace octamotif
