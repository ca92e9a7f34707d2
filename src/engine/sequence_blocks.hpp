// The block plan of a large set: its prepared data cut into blocks of consecutive sequences, each
// a prepared set of its own (window codes ascending, sequence ids counted from 1 within the
// block, its own bounds table). Sequences are disjoint between blocks, so a count is the sum of
// the blocks' counts, and each block's flag sets are small enough to stay in cache. The bounds
// tables are built with workers through run_parallel.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/prepared_set.hpp"

namespace octamotif {

inline constexpr uint32_t kBlockSequences = 16383;  // sequences per block: 256 words per flag set
// Sequences per block of sets of more than two such blocks where the second-level cache holds
// kLargeSecondLevelCache or more: 512 words per flag set, whose partial unions still fit there.
inline constexpr uint32_t kLargeCacheBlockSequences = 32767;
inline constexpr uint64_t kLargeSecondLevelCache = uint64_t{1} << 20;

// Sequences per block for a set of `count` sequences counted on cores whose second-level cache
// holds `l2_bytes` (0 when unknown); 0 when the set is counted whole.
uint32_t block_sequences_for(int64_t count, uint64_t l2_bytes);

// The blocks of `data` (live windows only: masked ones are left out), block b holding sequences
// b * block_sequences + 1 .. (b + 1) * block_sequences; none for block_sequences 0.
std::vector<PreparedSet> split_into_blocks(const PreparedSet& data, uint32_t block_sequences);

}  // namespace octamotif
