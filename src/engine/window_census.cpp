/*
 * Tallies the live windows of each exact 8-mer in one pass, then answers a head query by walking
 * the head's positions recursively, one branch per allowed nucleotide, and adding up the tail
 * blocks of the words it reaches.
 */
#include "engine/window_census.hpp"

#include <algorithm>

#include "engine/scan_kernels.hpp"

namespace octamotif {

WindowCensus::WindowCensus(const PreparedSet& data) : windows_(kExactWords, 0) {
    // the 7 trailing entries and masked windows have sequence id 0 and count nowhere
    const size_t entries = std::min(data.codes.size(), data.sequence_ids.size());
    for (size_t i = 0; i < entries; ++i)
        if (data.sequence_ids[i] != 0) ++windows_[exact_tail_index(data.codes[i])];
}

void WindowCensus::add_words(uint32_t head, uint32_t position, uint32_t last, uint32_t word, uint32_t suffix,
                             uint32_t* out) const {
    if (position == last) {
        const uint32_t tails = 1u << (2 * suffix);
        // Tails are the lowest base-4 digits, so those of one word lie side by side: with suffix
        // 2, word 5 owns entries 80 to 95.
        const uint32_t* block = &windows_[static_cast<size_t>(word) << (2 * suffix)];
        for (uint32_t t = 0; t < tails; ++t) out[t] += block[t];
        return;
    }
    // A group of 0101 branches into nucleotides 0 and 2.
    const uint32_t group = (head >> (28 - 4 * position)) & 0xFu;
    for (uint32_t nucleotide = 0; nucleotide < 4; ++nucleotide)
        if (group & (1u << nucleotide)) add_words(head, position + 1, last, word * 4 + nucleotide, suffix, out);
}

void WindowCensus::head_windows(uint32_t head, uint32_t suffix, uint32_t* out) const {
    const uint32_t tails = 1u << (2 * suffix);
    for (uint32_t t = 0; t < tails; ++t) out[t] = 0;
    add_words(head, 0, 8 - suffix, 0, suffix, out);
}

}  // namespace octamotif
