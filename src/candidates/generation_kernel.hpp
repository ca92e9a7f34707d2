// Block kernel of candidate generation: for one high half (first four positions) walks the
// 50,625 low halves and writes the kept full codes in ascending order. A scalar reference and
// AVX2 and AVX-512 twins (keep_block_wide.hpp) with the same signature and results, one per
// instruction-set tier of base/cpu_features.hpp; the best one is chosen once at run time.
// No threads.
#pragma once

#include <cstdint>

#include "base/cpu_features.hpp"

namespace octamotif {

// Low half j is kept when rank[j] < kept_ranks and, with complementary set, the full code
// (high_code << 16 | low_code[j]) is not above its reverse complement (rc_low[j] << 16 | rc_high).
// Kept codes go to out in ascending j; out may be null (count only). At most `room` entries of out
// are written. Returns the number of kept codes.
using KeepBlockKernel = uint32_t (*)(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low,
                                     uint32_t count, uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high,
                                     bool complementary, uint32_t* out, uint32_t room);

uint32_t keep_block_scalar(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                           uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary, uint32_t* out,
                           uint32_t room);
uint32_t keep_block_avx2(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                         uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary, uint32_t* out,
                         uint32_t room);
uint32_t keep_block_avx512(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                           uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary, uint32_t* out,
                           uint32_t room);

// The kernel of a tier (only callable when tier_supported(tier)); the AVX-512 tiers share one.
KeepBlockKernel keep_block_kernel_for(IsaTier tier);
// The kernel of best_tier() (chosen once), and its name ("scalar", "avx2" or "avx512").
KeepBlockKernel keep_block_kernel();
const char* keep_block_kernel_name();

}  // namespace octamotif
