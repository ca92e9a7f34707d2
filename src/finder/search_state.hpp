// What one search pass keeps between its iterations: the counts of the candidates, the prepared
// data of the positive set (and of the windows the newest motif removed), the binomial score
// cache with the counts it was computed from, and the recalculation flag with its reference
// score. Created empty at the start of a pass and dropped at its end. Selection starts workers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/prepared_set.hpp"
#include "finder/counting_run.hpp"
#include "finder/motif_data.hpp"
#include "input/fasta_reader.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

class SearchState {
public:
    explicit SearchState(bool binomial) : binomial_(binomial), recalc_(binomial) {}

    // Counts the candidates with the found motifs excluded (the counting run).
    void count(const CountingSetup& setup, const SequenceSet& set, const std::vector<uint32_t>& candidates,
               const std::vector<uint32_t>& excluded, bool whole_sequences);
    // Before a first sweep: prepares the data as a full count with no exclusions would, for the
    // sweep to count through and for the iterations after it.
    void prepare_first_sweep(const CountingSetup& setup, const SequenceSet& set, bool whole_sequences);
    // Takes the counts of the sweep's candidates.
    void adopt_first_sweep(std::vector<uint32_t>& counts) { counts_.swap(counts); }

    // The prepared data a first sweep counts through (engine path), valid until the next count.
    const PreparedSet& data() const { return data_; }
    std::vector<uint32_t>& counts() { return counts_; }

    // Picks the best qualifying candidate, then updates the recalculation flag and reference
    // score (binomial score only) and keeps the counts for the next iteration.
    MotifData select(const std::vector<uint32_t>& candidates, const StatModel& model, double min_count);
    bool recalc() const { return recalc_; }
    double reference() const { return reference_; }

    // Sequences that still have a counted window in the prepared data.
    uint32_t remaining_sequences() const;

private:
    bool binomial_;
    std::vector<uint32_t> counts_;
    PreparedSet data_;
    PreparedSet split_data_;
    std::vector<double> score_cache_;
    std::vector<uint32_t> previous_counts_;
    bool recalc_;
    double reference_ = kNoReference;

    static constexpr double kNoReference = -100000.0;  // before any full recalculation
    static constexpr double kRecalcDistance = 500.0;   // best-score drift that forces a full recalculation
};

}  // namespace octamotif
