/*
 * Converts between letters, code strings, four-position codes, dense indices and packed
 * oligonucleotide numbers. A code gives each position four bits, one per nucleotide, with the
 * first position in the highest bits, so a zero nibble means no nucleotide at all. The two table
 * builders are inverses over codes without a zero nibble.
 */
#include "codes/conversions.hpp"

#include <array>
#include <cstdio>

namespace octamotif {

namespace {

constexpr std::array<uint8_t, 16> make_mask_to_num() {
    std::array<uint8_t, 16> table{};
    for (auto& v : table) v = kNotNucleotide;
    for (uint32_t n = 0; n < 4; ++n) table[1u << n] = static_cast<uint8_t>(n);
    return table;
}
constexpr auto kMaskToNum = make_mask_to_num();
static_assert(kMaskToNum[8] == 3 && kMaskToNum[3] == kNotNucleotide);

}  // namespace

int to_num(char c) {
    switch (c) {
        case 'A':
        case 'a': return 0;
        case 'T':
        case 't': return 1;
        case 'G':
        case 'g': return 2;
        case 'C':
        case 'c': return 3;
        default: break;
    }
    // Other characters between 'A' and 't' give 255 and those outside give -1: 'N' is 255, '-' and
    // 'u' are -1.
    return (c < 'A' || c > 't') ? -1 : 255;
}

uint8_t nucl_code_to_num(uint32_t mask) { return kMaskToNum[mask & 15u]; }

std::string code_to_string(uint32_t code) {
    std::string text(kMotifLength, '?');
    for (uint32_t p = 0; p < kMotifLength; ++p) text[p] = kAlphabet[(code >> (28 - 4 * p)) & 15u];
    return text;
}

uint32_t string_to_code(const std::string& text) {
    uint32_t code = 0;
    // Text past the motif length is ignored; missing positions and letters outside the alphabet
    // leave a zero nibble.
    for (size_t p = 0; p < text.size() && p < kMotifLength; ++p) {
        uint32_t mask = 0;
        const char upper = (text[p] >= 'a' && text[p] <= 'z') ? static_cast<char>(text[p] - 32) : text[p];
        for (uint32_t m = 1; m < 16; ++m)
            if (kAlphabet[m] == upper) mask = m;
        code |= mask << (28 - 4 * p);
    }
    return code;
}

std::vector<uint32_t> calc_code_x4() {
    std::vector<uint32_t> table(kX4CodeCount);
    // The base-15 digits of i, each raised by one, become the nibbles: 226 has digits 0, 1, 0, 1
    // and gives 0x1212.
    for (uint32_t i = 0; i < kX4CodeCount; ++i)
        table[i] = 0x1111u + (i % 15) + 16 * ((i / 15) % 15) + 256 * ((i / 225) % 15) + 4096 * (i / 3375);
    return table;
}

std::vector<uint32_t> calc_idx_x4() {
    std::vector<uint32_t> table(65536, 0);
    for (uint32_t c = 0; c < 65536; ++c) {
        const uint32_t g0 = c & 15, g1 = (c >> 4) & 15, g2 = (c >> 8) & 15, g3 = c >> 12;
        // Codes with a zero nibble keep index 0, which is also the index of 0x1111, so callers
        // must rule them out themselves.
        if (g0 && g1 && g2 && g3) table[c] = (g3 - 1) * 3375 + (g2 - 1) * 225 + (g1 - 1) * 15 + (g0 - 1);
    }
    return table;
}

uint32_t olig_id_to_prefix_code(uint32_t olig_id, uint32_t length) {
    if (length == 0) return 0;
    uint32_t code = 0;
    // Each two-bit number becomes a one-bit mask, lowest pair in the lowest nibble: id 6 with
    // length 2 gives 0x24, then 0x24000000.
    for (uint32_t k = 0; k < length; ++k) code |= (1u << ((olig_id >> (2 * k)) & 3u)) << (4 * k);
    return length == 8 ? code : code << (32 - 4 * length);
}

uint32_t idx_to_motif_prefix_code(uint32_t code, uint32_t length) {
    if (code == 0) return 0;
    const uint64_t limit = length >= 8 ? (1ull << 32) : (1ull << (4 * length));
    if (code >= limit) {
        std::fputs("error in idx_to_motif_prefix_hash\n", stdout);
        std::fflush(stdout);
        if (length == 0) return 0;  // no group is kept; a 32-bit shift would be undefined
        const uint32_t low = static_cast<uint32_t>(code & (limit - 1));
        for (uint32_t k = 0; k < length; ++k)
            if (((low >> (4 * k)) & 15u) == 0) return 0;
        return length == 8 ? low : low << (32 - 4 * length);
    }
    uint32_t highest = 0;
    for (uint32_t k = 0; k < 8; ++k)
        if ((code >> (4 * k)) & 15u) highest = k;
    // Only gaps below the highest filled nibble are refused: with length 3, 0x102 gives 0 but 0x12
    // gives 0x01200000.
    for (uint32_t k = 0; k < highest; ++k)
        if (((code >> (4 * k)) & 15u) == 0) return 0;
    return length == 8 ? code : code << (32 - 4 * length);
}

}  // namespace octamotif
