/*
 * Turns a set's letters into counts, the counts into frequencies, and these into motif
 * probabilities, as a product of one frequency sum per position. The table holds such products for
 * four positions, so two reads cover a motif of eight.
 */
#include "stats/motif_probability.hpp"

namespace octamotif {

NucleotideCounts calc_frequencies(const std::vector<std::string>& sequences) {
    // A letter's slot is also its bit number in a pattern mask, so this order must match
    // position_sum.
    NucleotideCounts counts{0, 0, 0, 0};
    for (const auto& text : sequences) {
        for (const char c : text) {
            switch (c) {
                case 'A':
                case 'a': ++counts[0]; break;
                case 'T':
                case 't': ++counts[1]; break;
                case 'G':
                case 'g': ++counts[2]; break;
                case 'C':
                case 'c': ++counts[3]; break;
                default: break;
            }
        }
    }
    return counts;
}

Frequencies calc_frequencies_ratio(const std::vector<std::string>& sequences) {
    const NucleotideCounts counts = calc_frequencies(sequences);
    const uint32_t total = counts[0] + counts[1] + counts[2] + counts[3];
    const double r = 1.0 / total;
    Frequencies freq{};
    for (uint32_t n = 0; n < 4; ++n) freq[n] = counts[n] * r;
    return freq;
}

std::vector<double> calc_probability_x4(const Frequencies& freq) {
    std::vector<double> table(kProbabilityX4Size, 0.0);
    std::array<double, 16> sums{};
    // Mask 5 has bits 0 and 2 set and sums A and G.
    for (uint32_t m = 0; m < 16; ++m) sums[m] = position_sum(m, freq);
    for (uint32_t h = 0; h < kProbabilityX4Size; ++h) {
        const uint32_t g0 = h & 15u, g1 = (h >> 4) & 15u, g2 = (h >> 8) & 15u, g3 = h >> 12;
        if (!g0 || !g1 || !g2 || !g3) continue;
        table[h] = (sums[g0] * sums[g1]) * (sums[g2] * sums[g3]);
    }
    return table;
}

double motif_probability(uint32_t code, const Frequencies& freq) {
    double s[8];
    for (uint32_t k = 0; k < 8; ++k) s[k] = position_sum((code >> (4 * k)) & 15u, freq);
    // The table form multiplies the upper four factors together first, so the two results can
    // differ in the last bits.
    return (((s[0] * s[1]) * (s[2] * s[3])) * (s[4] * s[5])) * (s[6] * s[7]);
}

}  // namespace octamotif
