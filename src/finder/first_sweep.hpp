// The first counting run of a search, streamed: candidates come block by block in ascending
// order (generated, or read from the cache file), are counted in the positive set and kept only
// when they pass the score filter and then the contrast filter, so the whole candidate list and
// its counts are never held at once. Writes the cache file as the blocks are made. Starts
// workers through parallel_for; the result never depends on their number.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/job_observer.hpp"
#include "candidates/cache_plan.hpp"
#include "engine/prepared_set.hpp"
#include "engine/window_subset_counter.hpp"
#include "input/fasta_reader.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

// One sequence set as a sweep counts it: small sets go through bit sets, larger ones through
// the prepared data of the occurrence engine (`data`, required then).
struct SweepSet {
    const SequenceSet* sequences = nullptr;
    const PreparedSet* data = nullptr;
    bool complementary = false;
};

struct SweepSettings {
    double max_random_presence = 0.0;  // generation's probability limit, as a fraction
    bool complementary = false;
    std::string cache_path;        // vector file of the candidate list; empty: none
    CacheSettings cache_settings;  // what the list depends on, kept beside the cache file
    double min_score = 0.0;        // score filter
    double min_count = 0.0;
    double max_contrast_score = 0.0;  // contrast filter, when a contrast set is given
    bool binomial = true;
    JobObserver* observer = nullptr;  // told the counting progress; none when null
    std::ostream* console = nullptr;  // the cache file's timer line; standard output when null
    // Sets of more sequences than this, each with few windows, are counted through window subsets.
    int64_t window_subsets_above = kWindowSubsetsAbove;
};

struct SweepResult {
    std::vector<uint32_t> candidates;  // ascending, the survivors of both filters
    std::vector<uint32_t> counts;      // their counts in the positive set
};

// Runs the sweep. `contrast_model` null: no contrast filter. The cache file is read, written
// (with a "TIMER: " line and its settings file) or left alone as plan_cache decides.
SweepResult run_first_sweep(const SweepSettings& settings, const SweepSet& positive, const StatModel& model,
                            const SweepSet& contrast, const StatModel* contrast_model);

// Whether a set is counted through bit sets (no prepared data needed).
bool sweep_uses_sets(const SequenceSet& set);

}  // namespace octamotif
