// Position-independent background: nucleotide counts and frequencies of a sequence set, and the
// probability that a motif matches one window, directly and through the x4 probability table.
// Free functions without state; no threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace octamotif {

using NucleotideCounts = std::array<uint32_t, 4>;  // indexed by nucleotide number A, T, G, C
using Frequencies = std::array<double, 4>;         // indexed by nucleotide number A, T, G, C

inline constexpr uint32_t kProbabilityX4Size = 65536;  // entries of an x4 probability table

// Counts of A/a, T/t, G/g, C/c over every character of every text; other characters are skipped.
NucleotideCounts calc_frequencies(const std::vector<std::string>& sequences);
// Forward-strand frequencies: count times the reciprocal of the 32-bit total.
Frequencies calc_frequencies_ratio(const std::vector<std::string>& sequences);

// Sum of the frequencies of the nucleotides in a 4-bit mask, added in the order A, T, G, C.
inline double position_sum(uint32_t mask, const Frequencies& freq) {
    double s = 0;
    for (uint32_t n = 0; n < 4; ++n)
        if (mask & (1u << n)) s += freq[n];
    return s;
}

// Entry h = (S(g0)*S(g1))*(S(g2)*S(g3)) over the four groups of h; 0 when a group is empty.
std::vector<double> calc_probability_x4(const Frequencies& freq);

// Direct product (((S0*S1)*(S2*S3))*(S4*S5))*(S6*S7) over the eight groups of the code.
double motif_probability(uint32_t code, const Frequencies& freq);

// Table form: entry of the last four positions times entry of the first four.
inline double motif_probability_x4(uint32_t code, const std::vector<double>& table) {
    return table[code & 0xFFFFu] * table[code >> 16];
}

}  // namespace octamotif
