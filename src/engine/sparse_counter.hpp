// Sparse occurrence engine for large sets: counts a motif from the windows of its exact 8-mers
// alone. The window codes are sorted, so the windows of one exact 8-mer are one run of the
// prepared data; a motif's sequences are the union of the sequence ids of its runs, taken with a
// one-bit-per-sequence set that only the motif's own windows touch. Nothing is built per head,
// so a motif costs its windows whatever the set size. One engine serves one thread; the prepared
// data is only read.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/prepared_set.hpp"
#include "engine/scan_kernels.hpp"

namespace octamotif {

inline constexpr int32_t kSparseFrom = 4096;  // sets of more sequences than this take the sparse engine

// What counting one head's codes would read on each engine: the codes' windows on the sparse
// engine; on the grouping engine the head's windows, its flag sets (words per set, summed over the
// engines of a block plan, times the tails) and the sets merged for its codes.
struct HeadCosts {
    uint64_t code_windows = 0;
    uint64_t head_windows = 0;
    uint64_t flag_words = 0;
    uint64_t tails = 0;
    uint64_t merged_sets = 0;
};

// Whether the sparse engine reads less, by relative costs estimated from profiles: a window read, a
// window marked, a flag word built per tail and a flag word merged.
bool sparse_is_cheaper(const HeadCosts& costs);
// The code windows from which the sparse engine no longer reads less, for the other costs given.
uint64_t sparse_window_limit(const HeadCosts& costs);

class SparseCounter {
public:
    explicit SparseCounter(const PreparedSet& data, const ScanKernels& kernels = active_kernels());

    // Windows (live or masked) of the motif's exact 8-mers: what a count of it reads. The sum
    // stops once it reaches `enough`, so a caller that only compares it with a cost pays no more.
    uint64_t window_count(uint32_t motif, uint64_t enough = UINT64_MAX) const;
    // Number of sequences with at least one live window matching the motif.
    uint32_t count_motif(uint32_t motif);

    static constexpr uint32_t kExactWords = 1u << 16;  // exact 8-mers

private:
    // Calls visit(begin, end) for the runs of the motif's exact 8-mers, until it returns false; a
    // run of trailing N positions joins its 8-mers into one run.
    template <typename Visit>
    void for_each_run(uint32_t motif, Visit&& visit) const;

    const ScanKernels& kernels_;
    const std::vector<uint32_t>& sequence_ids_;
    std::vector<uint32_t> starts_;   // first window of each exact 8-mer (base-4, first highest); one more at the end
    std::vector<RangeBounds> runs_;  // scratch: the runs of the motif being counted
    std::vector<uint64_t> seen_;     // bit k: sequence id k met in the current count; zero between counts
};

}  // namespace octamotif
