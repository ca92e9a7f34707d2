// Counts in sets of very short sequences (a few windows each) by inclusion and exclusion over the
// windows of each sequence. A sequence holds a code when one of its live windows does, so its
// share of the code's count is the sum, over the non-empty subsets of its windows that the code
// holds together, of (-1)^(size + 1); a code holds a subset when each of its letters holds the
// nucleotides of the subset's windows there, that is when it holds the subset's join (the
// windows' letters united position by position). The terms are kept by join; a code's count is
// the signed number of terms whose join it holds, which sums over the IUPAC lattice (subset sums
// over the four bits of each letter) give for every code of a head at once. The terms are built
// on the calling thread and only read after; one WindowSubsetCounter serves one thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/prepared_set.hpp"

namespace octamotif {

inline constexpr uint32_t kMostSubsetWindows = 6;  // live windows a sequence may have (both strands)
// Sets of more sequences than this take window subsets by default. Below, the other engines count
// such sets as quickly or more so (side by side, 10,000 x 10 took 14.4 s with them and 13.6 s
// through window subsets, 10,000 x 13 on the forward strand 21.9 s and 26.1 s; at 16,384
// sequences, 37.0 s and 15.9 s, and 36.8 s and 33.1 s).
inline constexpr int64_t kWindowSubsetsAbove = 16383;

// Terms a set may make (4 bytes each): beyond, the other engines hold the set in less memory.
inline constexpr uint64_t kMostSubsetTerms = uint64_t{1} << 28;

// Whether `data` is counted through window subsets: more than `least_sequences` sequences, none
// with more than kMostSubsetWindows live windows, and at most `most_terms` terms in all.
bool suits_window_subsets(const PreparedSet& data, int64_t least_sequences, uint64_t most_terms = kMostSubsetTerms);

// The terms of a set: the joins of every non-empty subset of each sequence's live windows, by
// the sign of the subset (odd sizes add, even ones subtract), grouped by the first two letters of
// the join and ordered by the next two within each group.
struct WindowSubsetTerms {
    std::vector<uint32_t> joins;  // low 24 bits of each join (letters 3 to 8), by bucket
    // 2^17 + 1 offsets of the buckets: letters 1 and 2 of the join, 1 for subtracting, then
    // letters 3 and 4, from the highest bit down.
    std::vector<uint32_t> bucket_begin;
};

WindowSubsetTerms window_subset_terms(const PreparedSet& data);

class WindowSubsetCounter {
public:
    explicit WindowSubsetCounter(const WindowSubsetTerms& terms);
    WindowSubsetCounter(const WindowSubsetCounter&) = delete;
    WindowSubsetCounter& operator=(const WindowSubsetCounter&) = delete;

    // The number of sequences holding `code`. The sums of one pair of first letters serve every
    // code that begins with them, so codes are best taken in ascending order.
    uint32_t count(uint32_t code);

private:
    const WindowSubsetTerms& terms_;
    // The terms whose first two letters are subsets of first_two_key_'s, by letters 3 to 8, summed
    // over the subsets of letter 3; in place, each slice of letter 3 asked for is then summed over
    // letter 4 too, and each slice of letters 3 and 4 over the letters of the tail: the counts.
    std::vector<int32_t> sums_;
    uint32_t first_two_key_ = 0;               // 0: none yet (no letter is empty)
    bool by_slice_ = false;                    // the terms are scattered into each slice of letter 3 asked for
    uint16_t letter_three_loaded_ = 0;         // bit x3, when by_slice_
    uint16_t letter_four_summed_ = 0;          // bit x3
    std::array<uint16_t, 16> tails_summed_{};  // bit x4 of entry x3
    void load_first_two(uint32_t letters);
    void load_slice(uint32_t x3);
};

// Subset sums over the four bits of each letter in positions [first, last) of `values`, which
// are indexed by codes of `positions` letters (4 bits each, the last position in the low bits):
// afterwards values[x] is the sum of the old values[j] over every j whose letters are subsets of
// x's at those positions and equal elsewhere. Picks the widest kernel the CPU runs;
// subset_sums_scalar is the twin the others are tested against.
void subset_sums(int32_t* values, uint32_t positions, uint32_t first, uint32_t last);
void subset_sums_scalar(int32_t* values, uint32_t positions, uint32_t first, uint32_t last);
void subset_sums_avx2(int32_t* values, uint32_t positions, uint32_t first, uint32_t last);    // AVX2 CPUs only
void subset_sums_avx512(int32_t* values, uint32_t positions, uint32_t first, uint32_t last);  // AVX-512 CPUs only

}  // namespace octamotif
