// Motif codes: the 32-bit packing of 8 IUPAC positions, the alphabet, the dense index over
// all 15^8 full codes with its x4 tables, reverse complements, text form and matching.
// Pure functions over plain values; no state beyond constant tables, no threads.
//
// A motif code is a uint32 of eight 4-bit positions, the first position in the highest bits; each
// position is a mask of the nucleotides it admits (A 1, T 2, G 4, C 8; N is 15, 0 is empty). A
// "full" code has no empty position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace octamotif {

inline constexpr char kAlphabet[] = "?ATWGRKDCMYHSVBN";  // letter of each 4-bit mask
inline constexpr uint32_t kMotifLength = 8;              // positions in every motif code
inline constexpr uint32_t kFullCodeCount = 2562890625u;  // 15^8 full codes
inline constexpr uint32_t kX4CodeCount = 50625;          // 15^4 four-position full codes
inline constexpr uint8_t kNotNucleotide = 255;           // nucleotide number of a non-letter

// Nucleotide number of a character: A/a 0, T/t 1, G/g 2, C/c 3; -1 below 'A' or above 't',
// 255 for the other characters in between. Callers store it in a byte, where both are 255.
int to_num(char c);
inline uint32_t num_to_code(uint32_t nucleotide) { return 1u << nucleotide; }
// Nucleotide number of a single-nucleotide mask (1, 2, 4, 8), 255 for every other mask.
uint8_t nucl_code_to_num(uint32_t mask);

// The complement of every letter of a code, in place (A<->T, G<->C), branch free.
constexpr uint32_t complement_letters(uint32_t x) { return ((x << 1) & 0xAAAAAAAAu) | ((x >> 1) & 0x55555555u); }

// Reverse complement of a motif code, branch free.
constexpr uint32_t reverse_complement(uint32_t x) {
    x = complement_letters(x);
    x = ((x << 2) & 0xCCCCCCCCu) | ((x >> 2) & 0x33333333u);
    x = ((x << 4) & 0xF0F0F0F0u) | ((x >> 4) & 0x0F0F0F0Fu);
    x = __builtin_bswap32(x);
    x = ((x << 2) & 0xCCCCCCCCu) | ((x >> 2) & 0x33333333u);
    return x;
}
static_assert(reverse_complement(reverse_complement(0x12481248u)) == 0x12481248u);
static_assert(reverse_complement(0x11112222u) == 0x11112222u);  // AAAATTTT

std::string code_to_string(uint32_t code);
// Inverse of the alphabet, upper or lower case; any other character gives mask 0.
uint32_t string_to_code(const std::string& text);

// A window w is an occurrence of motif m when (w & m) == w, or with both strands when the
// reverse complement of the window passes that test.
inline bool window_matches_motif(uint32_t window, uint32_t motif, bool complementary) {
    if ((window & motif) == window) return true;
    if (!complementary) return false;
    const uint32_t r = reverse_complement(window);
    return (r & motif) == r;
}

// Whether one of the last `positions` letters of `code` is empty (mask 0).
inline bool has_empty_position(uint32_t code, uint32_t positions) {
    for (uint32_t g = 0; g < positions; ++g)
        if (((code >> (4 * g)) & 15u) == 0) return true;
    return false;
}

inline constexpr uint32_t number_of_codes(uint32_t positions) { return 1u << (4 * positions); }

std::vector<uint32_t> calc_code_x4();
std::vector<uint32_t> calc_idx_x4();
inline uint32_t idx_to_code_x4(uint32_t index, const std::vector<uint32_t>& code_x4) {
    return (code_x4[index / kX4CodeCount] << 16) + code_x4[index % kX4CodeCount];
}
inline uint32_t code_to_idx_x4(uint32_t code, const std::vector<uint32_t>& idx_x4) {
    return idx_x4[code >> 16] * kX4CodeCount + idx_x4[code & 0xFFFFu];
}

// Prefix code of length L of the exact word with the given oligo number (last letter from the
// lowest base-4 digit).
uint32_t olig_id_to_prefix_code(uint32_t olig_id, uint32_t length);
// A code of at most L positions held in the low bits, moved to the top; 0 when it has an
// inner zero group.
uint32_t idx_to_motif_prefix_code(uint32_t code, uint32_t length);

}  // namespace octamotif
