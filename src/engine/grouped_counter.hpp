// Grouping occurrence engine: per head (all but the last c positions) one scan sorts the windows
// into a flag set per exact tail; the group's candidates are answered by lookup or by merging
// sets. One engine serves one thread; the prepared data is only read.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/direct_counter.hpp"
#include "engine/window_census.hpp"

namespace octamotif {

class GroupedCounter {
public:
    GroupedCounter(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& sequence_ids, int32_t count,
                   const BoundsTable& bounds_by_mask, uint32_t prefix, uint32_t suffix,
                   const ScanKernels& kernels = active_kernels());
    virtual ~GroupedCounter() = default;
    GroupedCounter(const GroupedCounter&) = delete;
    GroupedCounter& operator=(const GroupedCounter&) = delete;

    // Count of a full motif code; a candidate whose tail is all A starts a new group.
    uint32_t count_motif(uint32_t motif);
    // The same count; a new group is precalculated when the caller's next candidate has the same
    // head (`group_continues`), otherwise a lone candidate is counted directly.
    uint32_t count_motif(uint32_t motif, bool group_continues);
    // Count of a motif whose head equals precalc_head, merged from the precalculated flag sets.
    uint32_t occurrence_by_precalc(uint32_t motif);
    // Scans the windows of a head once and fills the flag sets and counts of head + every c-mer.
    void precalc(uint32_t head);
    // At least the count of a motif whose head is precalc_head, and at most the set size: the sum
    // of the counts of the pieces its count is merged from (exact for an exact tail).
    uint32_t count_bound(uint32_t motif);
    // The same sum without the cap at the set size.
    uint64_t count_sum(uint32_t motif);
    // Adds the counts of precalc_head's exact tails and pieces to `tail_totals` (suffix_count
    // entries) and `piece_totals` (4 * suffix_count), so that engines over blocks of one set can
    // bound a count over all of them at once with sum_of_totals.
    void add_counts_to(uint32_t* tail_totals, uint32_t* piece_totals) const;
    // The sum over the pieces of a motif's count (as count_sum) taken from such totals.
    uint64_t sum_of_totals(const uint32_t* tail_totals, const uint32_t* piece_totals, uint32_t motif);
    // At least the count of any motif: its live windows, from the census (which must outlive the
    // engine), summed per head once. No flag set is built.
    void use_window_census(const WindowCensus* census) { census_ = census; }
    uint64_t window_bound(uint32_t motif);
    // Live windows of the motif's head with any tail, from the census (the set size without one).
    uint64_t head_window_count(uint32_t motif);
    // Flag sets a count of the motif merges once its head's sets are built (0 for an exact tail).
    uint32_t merged_sets(uint32_t motif) const;
    // For engines whose heads come in ascending order, so that the stems of one letter before
    // the last come together: the pinned arrays of a stem whose last letter is degenerate are
    // united from arrays kept per nucleotide of that letter instead of marked window by window
    // (each window of the set would be marked once for each of the 8 letters holding its
    // nucleotide there). Takes 64 more arrays, so it is left off where they would exceed 16 MiB.
    void pin_by_nucleotide();
    // 64-bit words of one flag set.
    uint32_t flag_words() const { return words_; }

    DirectCounter finder;
    uint32_t precalc_head = 0;             // head of the last precalculated group, 0 when none
    std::vector<uint32_t> precalc_codes;   // precalc_head | tail_codes[i]
    std::vector<uint32_t> precalc_counts;  // count of precalc_codes[i]
    std::vector<uint32_t> tail_codes;      // exact c-mer i in the low 4c bits (entry 0 all A)
    std::map<uint32_t, uint32_t> suffix_index;
    int32_t suffix_count;  // 4^c, 0 when c = 0
    int32_t suffix;        // c
    uint32_t head_mask;    // ones in all positions but the last c
    uint32_t tail_mask;    // ones in the last c positions

private:
    const ScanKernels& kernels_;
    uint32_t sequences_;                 // sequences in the set
    uint32_t words_;                     // 64-bit words per flag set (count + 1 bits, padded)
    std::vector<uint64_t> suffix_bits_;  // suffix_count flag sets, bit k = sequence id k
    // The exact tail sets of precalc_head: suffix_bits_, or the one pinned array they would be
    // copied from.
    const uint64_t* exact_sets_ = nullptr;
    std::vector<uint8_t> sort_flags_;  // byte flags of the precalculation scan, zero between scans
    // When the prefix covers the whole head (p + c >= 8) every window of the head's ranges
    // matches the head: its flag position (exact tail index * stride + sequence id) is computed
    // once per window at construction.
    bool head_covered_ = false;  // p + c >= 8
    std::vector<uint32_t> tail_slots_;
    std::vector<RangeBounds> merged_;  // the head's ranges with adjacent ones joined
    // For c <= 4 on that path: the flag sets of the head with its last two positions pinned to
    // nucleotides n and d (16 arrays of 4^c sets, array n * 4 + d), valid for the head positions
    // before them (shared by consecutive heads); a head's sets are the union over the nucleotides
    // of its last two positions, so each window of a stem is marked once however many heads use it.
    // Arrays 16 + d: the union of the arrays n * 4 + d over the nucleotides n of the letter
    // before the last (united_before_), for heads whose letter there is degenerate.
    static constexpr size_t kPinnedArrays = 20;
    std::vector<uint64_t> pinned_bits_;
    // With pin_by_nucleotide: arrays 20 + n * 16 + b * 4 + d hold the sets of the stem with
    // nucleotide n as its last letter (nucleotide_root_ before it) and nucleotides b and d, valid
    // per bit of nucleotide_valid_.
    static constexpr size_t kNucleotideArrays = 64;
    static constexpr size_t kMostNucleotideArrayBytes = size_t{16} << 20;
    bool by_nucleotide_ = false;
    uint32_t nucleotide_root_ = 0xFFFFFFFFu;  // the stem positions before its last letter; none yet
    uint64_t nucleotide_valid_ = 0;
    static uint32_t nucleotide_slot(uint32_t n, uint32_t b, uint32_t d) { return n * 16 + b * 4 + d; }
    uint32_t pinned_stem_ = 0xFFFFFFFFu;  // head positions before the last two; none yet
    uint32_t pinned_valid_ = 0;           // bit n * 4 + d: array n * 4 + d holds the sets of stem + n + d
    uint32_t united_before_ = 0;          // the letter before the last of the arrays 16 to 19
    uint32_t united_valid_ = 0;           // bit d: array 16 + d is valid for pinned_stem_ and united_before_

    void mark_head_windows(uint32_t head_motif, uint64_t* bits);
    // Whether the pinned array of `motif` (a stem whose last letter, stem_letter, is degenerate,
    // and nucleotides b and d) is better united from the arrays of its nucleotides than marked.
    bool unites_rather_than_marks(uint32_t motif, uint32_t stem_letter, uint32_t b, uint32_t d);
    std::vector<uint16_t> allowed_;  // scratch: exact tails allowed by a degenerate tail
    // For c <= 4: partial unions over the last position, partial_bits_ set hi * 16 + g = union of
    // the flag sets hi * 4 + d for the nucleotides d of mask g; every tail code t lists the partial
    // sets whose union is its flag set (tail_list_[tail_offsets_[t] .. tail_offsets_[t + 1])), and
    // exact_tail_[t] is its exact index, or kNotExact.
    static constexpr uint16_t kNotExact = 0xFFFF;
    std::vector<uint64_t> partial_bits_;
    std::vector<uint32_t> partial_bounds_;  // per partial set: the sum of the counts of its flag sets
    std::vector<uint16_t> partial_built_;   // per stem, bit g: partial set stem * 16 + g is built for this group
    const WindowCensus* census_ = nullptr;
    uint32_t window_head_ = 0;             // head of window_tails_, 0 when none
    std::vector<uint32_t> window_tails_;   // live windows of window_head_ + each exact tail
    std::vector<uint32_t> window_pieces_;  // the same summed like partial_bounds_

    // Sums per_tail over the exact tails a tail code allows, through per-piece sums when there are pieces.
    uint64_t sum_over_tail(const uint32_t* per_tail, const uint32_t* per_piece, uint32_t tail);
    void fill_pieces(const uint32_t* per_tail, uint32_t* per_piece) const;
    void load_window_head(uint32_t head);
    uint32_t union_of_tail(uint32_t tail);
    std::vector<uint32_t> tail_offsets_;
    std::vector<uint16_t> tail_list_;
    std::vector<uint16_t> exact_tail_;

    uint32_t expand_tail(uint32_t tail, uint32_t positions, uint16_t* out) const;
    void build_partial(uint32_t piece);
};

}  // namespace octamotif
