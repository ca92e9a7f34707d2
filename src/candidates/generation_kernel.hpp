// Block kernel of candidate generation: for one high half (first four positions) walks the
// 50,625 low halves and writes the kept full codes in ascending order. A scalar reference and an
// AVX-512 twin with the same signature and results; the faster one is chosen once at run time.
// No threads.
#pragma once

#include <cstdint>

namespace octamotif {

// Low half j is kept when rank[j] < kept_ranks and, with complementary set, the full code
// (high_code << 16 | low_code[j]) is not above its reverse complement (rc_low[j] << 16 | rc_high).
// Kept codes go to out in ascending j; out may be null (count only). At most `room` entries of out
// are written. Returns the number of kept codes.
using KeepBlockKernel = uint32_t (*)(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low,
                                     uint32_t count, uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high,
                                     bool complementary, uint32_t* out, uint32_t room);

uint32_t keep_block_scalar(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                           uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary,
                           uint32_t* out, uint32_t room);
uint32_t keep_block_avx512(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                           uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary,
                           uint32_t* out, uint32_t room);

bool avx512_kernel_supported();
// The kernel chosen for this CPU, and its name ("avx512" or "scalar").
KeepBlockKernel keep_block_kernel();
const char* keep_block_kernel_name();

}  // namespace octamotif
