// The counting run of a search iteration: the number of sequences of a set that contain each
// candidate, leaving out what the excluded motifs explain. The prepared data are kept by the
// caller between runs: after each new motif they are masked in place and only the candidates it
// can affect are recounted. Starts workers through the engine's counting runs.
#pragma once

#include <cstdint>
#include <vector>

#include "base/job_observer.hpp"
#include "engine/prepared_set.hpp"
#include "engine/window_subset_counter.hpp"
#include "input/fasta_reader.hpp"

namespace octamotif {

// What shapes the engine: the job file's sizes (0: chosen by the set size) and the strands.
struct CountingSetup {
    int32_t prefix_size = 0;
    int32_t suffix_size = 0;
    bool complementary = false;
    JobObserver* observer = nullptr;  // told the counting progress; none when null
    // A recount goes through the sequences the newest motif touched alone (see run_counting) in
    // sets of at least this many sequences, when it changes at least one candidate for this many
    // of their letters: below either, recounting over the whole set is quicker (800 and 5,000
    // sequences took 4% to 7% longer through them; on 100,000 sequences preparing them took 0.1 s
    // per million letters, and counting a candidate there 1.6 us against 3.5 us over the set).
    int32_t touched_recount_from = 16384;
    uint64_t touched_letters_per_candidate = 16;
    // Sets of more sequences than this, each with few windows, are counted through window subsets.
    int64_t window_subsets_above = kWindowSubsetsAbove;
};

// Engine parameters for a set: prefix 5 below 1000 sequences and 6 from there, suffix 2 up to
// 500 sequences and 3 above, unless the job file sets them.
PrepareParams engine_params(const CountingSetup& setup, const SequenceSet& set, bool whole_sequences);

// The sequences `which` (0-based, ascending) of `set`, in that order, with their left-out letters.
SequenceSet sequences_of(const SequenceSet& set, const std::vector<int32_t>& which);

// Counts every candidate over `set` into `counts`; see the header comment for how `data` and
// `split_data` carry over between calls.
void run_counting(const CountingSetup& setup, std::vector<uint32_t>& counts, const SequenceSet& set,
                  const std::vector<uint32_t>& candidates, PreparedSet& data, PreparedSet& split_data,
                  const std::vector<uint32_t>& excluded, bool whole_sequences);

}  // namespace octamotif
