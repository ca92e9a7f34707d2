#include "candidates/generation_kernel.hpp"

namespace octamotif {

uint32_t keep_block_scalar(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                           uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary,
                           uint32_t* out, uint32_t room) {
    const uint32_t high = high_code << 16;
    uint32_t kept = 0;
    for (uint32_t j = 0; j < count; ++j) {
        bool keep = rank[j] < kept_ranks;
        if (complementary)
            keep = keep && (high_code < rc_low[j] || (high_code == rc_low[j] && low_code[j] <= rc_high));
        if (!keep) continue;
        if (out && kept < room) out[kept] = high | low_code[j];
        ++kept;
    }
    return kept;
}

bool avx512_kernel_supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

KeepBlockKernel keep_block_kernel() {
    static const KeepBlockKernel chosen = avx512_kernel_supported() ? keep_block_avx512 : keep_block_scalar;
    return chosen;
}

const char* keep_block_kernel_name() { return keep_block_kernel() == keep_block_avx512 ? "avx512" : "scalar"; }

}  // namespace octamotif
