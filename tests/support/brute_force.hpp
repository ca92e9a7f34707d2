// Test support: the plain references the fast paths are checked against. Occurrence counts by a
// direct scan of every window, the bounds table by linear scans, the candidate generation as a
// walk over every dense index, the motif selection as a one-thread argmax in index order, and the
// binomial tail as a direct sum.
// Starts no threads.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/range_bounds.hpp"
#include "finder/motif_data.hpp"
#include "input/fasta_reader.hpp"
#include "stats/stat_model.hpp"

namespace octamotif::test_support {

// The window codes (exact words of 8 nucleotides) of every sequence, in sequence order. A
// window holding a letter other than A, C, G, T (or a letter flagged as left out) has none.
std::vector<std::vector<uint32_t>> windows_of(const std::vector<std::string>& sequences);
std::vector<std::vector<uint32_t>> windows_of(const SequenceSet& set);

// Every window of the sequences on the counted strands (its reverse complement too with
// complementary) that does not match the masked motif: the live windows of a set.
std::vector<uint32_t> live_windows(const std::vector<std::string>& sequences, uint32_t masked, bool complementary);

// Sequences that contain a window matching motif and no motif of excluded; with
// whole_sequences, sequences holding any window that matches an excluded motif drop out whole.
uint32_t brute_force_count(const std::vector<std::vector<uint32_t>>& windows, uint32_t motif, bool complementary,
                           const std::vector<uint32_t>& excluded = {}, bool whole_sequences = false);
uint32_t brute_force_count(const std::vector<std::string>& sequences, uint32_t motif, bool complementary,
                           const std::vector<uint32_t>& excluded = {}, bool whole_sequences = false);

// Largest p at which holds(p) is true, by plain bisection over [0, 1] in double arithmetic.
template <typename Predicate>
double crossing(const Predicate& holds) {
    double lo = 0, hi = 1;
    for (int step = 0; step < 200; ++step) {
        const double mid = (lo + hi) / 2;
        (holds(mid) ? lo : hi) = mid;
    }
    return lo;
}

// The reverse complement of a motif in IUPAC letters, from letter tables of its own.
std::string plain_reverse_complement(const std::string& word);

// The full code of a dense index (0 .. 15^8 - 1): its base-15 digits, first position most
// significant, each digit d standing for the mask d + 1. Codes ascend with the index.
uint32_t code_of_dense_index(uint32_t index);

// Codes of the dense indices [first, last), ascending, whose probability (motif_probability_x4)
// is not above p_limit (a probability that is not a number is kept); with complementary, only
// codes not above their reverse complement.
std::vector<uint32_t> plain_generation_walk(const StatModel& model, bool complementary, double p_limit, uint32_t first,
                                            uint32_t last);

// The motif selection by its definition, one candidate at a time in index order. A candidate
// qualifies with a non-zero count above the integer part of its random weight and at least
// min_count. Its score is chi-squared, or binomial; a binomial score comes from score_cache when
// recalc is off and previous_counts holds the same count. The highest score wins (one that is not
// a number never does) and the lowest index wins a tie; an empty record (code 0, count 0) when
// none qualifies.
MotifData plain_selection(const std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                          const StatModel& model, double min_count, bool binomial,
                          const std::vector<uint32_t>& previous_counts, const std::vector<double>& score_cache,
                          bool recalc);

// log10 P(X >= k), X ~ Bin(n, 1 - (1 - p)^windows), summed term by term in long double from
// lgamma (long double reaches 1e-4951).
long double direct_log10_binomial_tail(double p, int32_t windows, uint32_t n, uint32_t k);

// The bounds table by its definition, from linear scans of the sorted window codes. The range of
// the windows that begin with the exact word prefix_code of l nucleotides ({0, 0}: none).
RangeBounds plain_word_range(const std::vector<uint32_t>& codes, uint32_t windows, uint32_t prefix_code, uint32_t l);

// The level pass: the entries of every exact word of 1 .. prefix nucleotides and of all-N.
struct PlainBounds {
    uint32_t prefix;
    std::unordered_map<uint32_t, RangeBounds> single;  // by pattern: all-N, level and exact entries
    std::vector<uint32_t> exact_codes;                 // the exact p-mers, ascending
    std::vector<RangeBounds> exact_ranges;             // their entries ({0, 0}: no range)
};

PlainBounds plain_level_pass(const std::vector<uint32_t>& codes, uint32_t prefix);

// One entry as the degenerate pass of the plain construction defines it.
std::vector<RangeBounds> plain_entry(const PlainBounds& plain, uint32_t i);

}  // namespace octamotif::test_support
