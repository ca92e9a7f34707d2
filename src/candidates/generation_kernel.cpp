/*
 * Holds the plain reference loop that keeps the codes of one block, and the choice between it and
 * the wider kernels. The choice by tier feeds a pointer cached on first use, and the name comes
 * from comparing that same pointer, so the two cannot disagree.
 */
#include "candidates/generation_kernel.hpp"

namespace octamotif {

uint32_t keep_block_scalar(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                           uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary, uint32_t* out,
                           uint32_t room) {
    const uint32_t high = high_code << 16;
    uint32_t kept = 0;
    for (uint32_t j = 0; j < count; ++j) {
        bool keep = rank[j] < kept_ranks;
        if (complementary) keep = keep && (high_code < rc_low[j] || (high_code == rc_low[j] && low_code[j] <= rc_high));
        if (!keep) continue;
        // The count runs on past room, so a result above room tells the caller that the output was
        // cut short.
        if (out && kept < room) out[kept] = high | low_code[j];
        ++kept;
    }
    return kept;
}

KeepBlockKernel keep_block_kernel_for(IsaTier tier) {
    switch (tier) {
        case IsaTier::scalar: break;
        case IsaTier::avx2: return keep_block_avx2;
        case IsaTier::avx512:
        case IsaTier::avx512_popcount: return keep_block_avx512;
    }
    return keep_block_scalar;
}

KeepBlockKernel keep_block_kernel() {
    static const KeepBlockKernel chosen = keep_block_kernel_for(best_tier());
    return chosen;
}

const char* keep_block_kernel_name() {
    const KeepBlockKernel kernel = keep_block_kernel();
    return kernel == keep_block_avx512 ? "avx512" : kernel == keep_block_avx2 ? "avx2" : "scalar";
}

}  // namespace octamotif
