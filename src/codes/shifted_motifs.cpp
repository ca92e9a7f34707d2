/*
 * Compares a motif with both one-position shifts of each earlier motif, in list order.
 */
#include "codes/shifted_motifs.hpp"

#include "codes/conversions.hpp"

namespace octamotif {

namespace {

bool is_shift_of(uint32_t motif, uint32_t earlier) {
    // For earlier 0x12481248 the two shifts are 0xF1248124 and 0x2481248F.
    return motif == ((earlier >> 4) | 0xF0000000u) || motif == ((earlier << 4) | 0x0000000Fu);
}

}  // namespace

bool is_shifted_found_motif(uint32_t motif, std::span<const uint32_t> found, bool complementary) {
    for (const uint32_t earlier : found) {
        // Reaching the motif's own entry ends the walk, so later finds cannot count against it.
        if (earlier == motif) return false;
        if (is_shift_of(motif, earlier)) return true;
        if (complementary && is_shift_of(motif, reverse_complement(earlier))) return true;
    }
    return false;
}

}  // namespace octamotif
