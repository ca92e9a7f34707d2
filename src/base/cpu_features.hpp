// The one probe of the CPU's vector instruction sets (CPUID and XCR0, read once) and the tiers
// of kernels built on them; counting and candidate generation both choose their kernels here.
// Also the size of a core's second-level cache, which sizes the blocks of large sets. No threads.
#pragma once

#include <cstdint>

namespace octamotif {

// Instruction-set tiers of the kernels, each a superset of the one before.
enum class IsaTier : uint8_t {
    scalar,           // baseline x86-64
    avx2,             // AVX2 + BMI1/2 + POPCNT + FMA, YMM state saved by the OS
    avx512,           // AVX-512 F/BW/VL/DQ on top, ZMM and mask state saved by the OS
    avx512_popcount,  // and the 64-bit lane population count (VPOPCNTDQ)
};

inline constexpr IsaTier kAllTiers[] = {IsaTier::scalar, IsaTier::avx2, IsaTier::avx512, IsaTier::avx512_popcount};

// Whether this CPU (and its OS) can run kernels of the tier; the scalar tier always.
bool tier_supported(IsaTier tier);
// The highest supported tier (read once).
IsaTier best_tier();
// "scalar", "avx2", "avx512" or "avx512_popcount".
const char* tier_name(IsaTier tier);
// Bytes of one core's second-level cache as the C library reports it (read once), 0 when unknown.
uint64_t second_level_cache_bytes();

}  // namespace octamotif
