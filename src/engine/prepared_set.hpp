// Prepared data of a sequence set: sorted window codes, sequence ids, the bounds table by prefix
// pattern; preparation, in-place masking of a found motif, the engine's limits. Table
// construction and masking start workers through parallel_for.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/range_bounds.hpp"
#include "input/fasta_reader.hpp"

namespace octamotif {

inline constexpr uint32_t kMinPrefix = 1, kMaxPrefix = 7;  // prefix lengths the table supports
inline constexpr uint32_t kMaxSuffix = 7;                  // suffix lengths 0 .. 7
inline constexpr int64_t kMaxSequences = 2147483647;       // sequence numbers of a set are 32-bit signed
inline constexpr uint64_t kMaxWindows = 4294967288u;       // window positions are 32-bit, 7 trailing entries

// Parameters of one preparation and counting run.
struct PrepareParams {
    uint32_t prefix_length = 0;             // positions indexed by the bounds table, 1 .. 7
    bool complementary = false;             // both strands are counted
    uint32_t suffix_length = 0;             // trailing positions precalculated; 0 turns it off
    std::vector<uint32_t> excluded_motifs;  // left out (prepare) or kept (prepare split)
    bool whole_sequences = false;           // the filter acts on whole sequences
};

// The multi-bounds table: for every prefix pattern of p positions (a number below 16^p, the
// first position in the highest 4 bits) the index ranges of the window codes that can match it.
// The all-N entry is {0, N}; a pattern of l exact nucleotides followed by N holds one merged
// range (none when no window begins with them); every other pattern without a zero position
// lists the ranges of its exact p-mers that have windows, in ascending order of the p-mer; a
// pattern with a zero position is empty. Only the level ranges (4 + 16 + ... + 4^p of them) are
// stored: the lists of degenerate patterns are expanded when asked for, pruned by the levels,
// because stored in full they would hold 32^p ranges (8.6 GB for p = 6).
class BoundsTable {
public:
    uint32_t prefix() const { return prefix_; }
    uint32_t window_count() const { return windows_; }
    uint64_t pattern_count() const { return uint64_t{1} << (4 * prefix_); }
    // Range of the exact word of `length` nucleotides with number `word` (level entry), begin ==
    // end when no window begins with it; length 0 is the all-N range.
    RangeBounds level_range(uint32_t length, uint32_t word) const { return levels_[level_offset(length) + word]; }
    // The ranges of one pattern, in table order. `scratch` holds at least 4^p entries; the result
    // points either into the table or into scratch.
    std::span<const RangeBounds> ranges(uint32_t pattern, RangeBounds* scratch) const;
    std::vector<RangeBounds> ranges(uint32_t pattern) const;
    uint32_t scratch_size() const { return 1u << (2 * prefix_); }
    bool empty() const { return levels_.empty(); }

    void reset(uint32_t prefix, uint32_t windows);
    RangeBounds& level_entry(uint32_t length, uint32_t word) { return levels_[level_offset(length) + word]; }

private:
    static uint32_t level_offset(uint32_t length) { return ((1u << (2 * length)) - 1) / 3; }
    uint32_t expand(uint32_t pattern, uint32_t depth, uint32_t word, RangeBounds* out, uint32_t n) const;

    uint32_t prefix_ = 0;
    uint32_t windows_ = 0;
    std::vector<RangeBounds> levels_;  // levels 0 .. p back to back, 4^l entries each
};

// The prepared data of one sequence set.
struct PreparedSet {
    std::vector<uint32_t> codes;         // window codes ascending, then 7 zeros
    std::vector<uint32_t> sequence_ids;  // 1-based sequence number; 0 for trailing and masked entries
    BoundsTable bounds_by_mask;          // multi-bounds table by prefix pattern
    bool complementary = false;
    uint32_t prefix = 0;
    uint32_t suffix = 0;
    int32_t count = 0;                   // sequences in the set
    std::vector<int32_t> window_counts;  // live windows of each sequence on one strand (length - 7 at start)
};

// Refuses a prefix outside 1..7 or a suffix outside 0..7 with std::invalid_argument naming the
// key of the job file ("prefix_size", "suffix_size") and the allowed range.
void check_engine_lengths(int64_t prefix, int64_t suffix);
// Refuses, with std::invalid_argument naming the limit and the number that broke it, a set of
// more sequences than its 32-bit sequence numbers hold, or of more windows than 32-bit window
// positions address.
void check_sequence_limit(int64_t count);
void check_window_limit(const SequenceSet& set);

// Builds `data` from the set, leaving out what matches params.excluded_motifs.
void prepare_set(const PrepareParams& params, const SequenceSet& set, PreparedSet& data);
// The same, keeping only what matches params.excluded_motifs: the "split data" of a recount, the
// windows that the newest found motifs take away, which tell which candidates need recounting.
void prepare_split_set(const PrepareParams& params, const SequenceSet& set, PreparedSet& data);

// Builds the table for `codes` (with its 7 trailing zeros) with `threads` workers per phase.
void build_bounds_table(const std::vector<uint32_t>& codes, uint32_t prefix, uint32_t threads, BoundsTable& bounds);

// Masks the windows that match `motif` in place: their sequence ids become 0 and the live-window
// count of their sequence drops by one. Starts worker_count() workers.
void mask_motif_windows(PreparedSet& data, uint32_t motif, bool complementary);
// mask_motif_windows, also giving the split data of `motif`: the windows it masks that were live,
// in the data's order, then the 7 zeros, with the bounds of `split_prefix`. Those are the windows
// prepare_split_set gives for the motif alone (equal codes may hold their sequences in another
// order), less those that earlier motifs masked, which no count holds any more. `data` is
// prepared from `set`. Starts worker_count() workers.
void mask_and_take_split_windows(PreparedSet& data, const SequenceSet& set, uint32_t motif, uint32_t split_prefix,
                                 PreparedSet& split);

}  // namespace octamotif
