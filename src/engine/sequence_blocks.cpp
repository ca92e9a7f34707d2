/*
 * Picks a block size from the sequence count and cache size, then deals one prepared set's windows
 * out to per-block sets. A first pass counts the live windows of each block so its vectors are
 * reserved once, and a second appends them. Padding and the bounds table come last, because the
 * table is built from the finished codes.
 */
#include "engine/sequence_blocks.hpp"

#include <algorithm>

#include "base/run_parallel.hpp"
#include "engine/window_codes.hpp"

namespace octamotif {

uint32_t block_sequences_for(int64_t count, uint64_t l2_bytes) {
    if (count <= 2 * int64_t{kBlockSequences}) return 0;
    // Sets that would make fewer than three larger blocks keep the smaller ones.
    const bool larger = l2_bytes >= kLargeSecondLevelCache && count > 2 * int64_t{kLargeCacheBlockSequences};
    return larger ? kLargeCacheBlockSequences : kBlockSequences;
}

std::vector<PreparedSet> split_into_blocks(const PreparedSet& data, uint32_t block_sequences) {
    if (block_sequences == 0) return {};
    const auto count = static_cast<uint32_t>(std::max(data.count, 0));
    // Rounds up: 40,000 sequences in blocks of 16,383 give 3 blocks, the last holding 7,234.
    const uint32_t blocks = (count + block_sequences - 1) / block_sequences;
    std::vector<PreparedSet> out(blocks);
    std::vector<size_t> sizes(blocks, 0);
    const size_t entries = std::min(data.codes.size(), data.sequence_ids.size());
    // Ids start at 1, hence the minus 1; none may exceed data.count, or the index would pass the
    // last block.
    for (size_t i = 0; i < entries; ++i)
        if (data.sequence_ids[i] != 0) ++sizes[(data.sequence_ids[i] - 1) / block_sequences];
    for (uint32_t b = 0; b < blocks; ++b) {
        PreparedSet& block = out[b];
        block.codes.reserve(sizes[b] + kTrailingZeros);
        block.sequence_ids.reserve(sizes[b] + kTrailingZeros);
        const uint32_t first = b * block_sequences;
        block.count = static_cast<int32_t>(std::min(block_sequences, count - first));
        // Both ends are clamped, so a window_counts shorter than count yields a short or empty
        // slice.
        const auto from = data.window_counts.begin() + std::min<size_t>(first, data.window_counts.size());
        const auto to = data.window_counts.begin() + std::min<size_t>(first + block.count, data.window_counts.size());
        block.window_counts.assign(from, to);
        block.complementary = data.complementary;
        block.prefix = data.prefix;
        block.suffix = data.suffix;
    }
    // In code order, so each block's codes stay ascending.
    for (size_t i = 0; i < entries; ++i) {
        const uint32_t id = data.sequence_ids[i];
        if (id == 0) continue;
        PreparedSet& block = out[(id - 1) / block_sequences];
        block.codes.push_back(data.codes[i]);
        // With blocks of 16,383, id 16,383 stays as it is in block 0 and id 16,384 becomes id 1 of
        // block 1.
        block.sequence_ids.push_back(id - (id - 1) / block_sequences * block_sequences);
    }
    for (PreparedSet& block : out) {
        block.codes.resize(block.codes.size() + kTrailingZeros, 0);
        block.sequence_ids.resize(block.sequence_ids.size() + kTrailingZeros, 0);
        build_bounds_table(block.codes, block.prefix, worker_count(), block.bounds_by_mask);
    }
    return out;
}

}  // namespace octamotif
