// AVX-512 twin of keep_block_scalar (see generation_kernel.hpp); intrinsics and plain arrays only.
#include <immintrin.h>

#include <cstdint>

namespace octamotif {

namespace {

// Mask of the lowest `left` lanes: 5 gives 0x1F, 0 gives an empty mask. Counts of 16 or more are
// split off because a shift by 32 or more is undefined.
inline __mmask16 lanes_below(uint32_t left) {
    return left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
}

}  // namespace

uint32_t keep_block_avx512(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                           uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary,
                           uint32_t* out, uint32_t room) {
    const __m512i v_kept = _mm512_set1_epi32(static_cast<int>(kept_ranks));
    const __m512i v_high_code = _mm512_set1_epi32(static_cast<int>(high_code));
    const __m512i v_rc_high = _mm512_set1_epi32(static_cast<int>(rc_high));
    const __m512i v_high = _mm512_set1_epi32(static_cast<int>(high_code << 16));
    uint32_t kept = 0;
    for (uint32_t j = 0; j < count; j += 16) {
        const __mmask16 lanes = lanes_below(count - j);
        // A masked load does not touch the lanes left out, so the arrays need no padding: with
        // 50,625 entries the last pass reads just one.
        const __m512i r = _mm512_maskz_loadu_epi32(lanes, rank + j);
        __mmask16 keep = _mm512_mask_cmplt_epu32_mask(lanes, r, v_kept);
        if (!keep) continue;
        const __m512i low = _mm512_maskz_loadu_epi32(keep, low_code + j);
        if (complementary) {
            const __m512i rc = _mm512_maskz_loadu_epi32(keep, rc_low + j);
            const __mmask16 less = _mm512_mask_cmplt_epu32_mask(keep, v_high_code, rc);
            const __mmask16 equal = _mm512_mask_cmpeq_epi32_mask(keep, v_high_code, rc);
            // Both masks were computed under keep, so their union cannot bring back a lane that
            // the rank test dropped.
            const __mmask16 low_ok = _mm512_mask_cmple_epu32_mask(equal, low, v_rc_high);
            keep = static_cast<__mmask16>(less | low_ok);
        }
        if (out) {
            const __m512i codes = _mm512_or_si512(v_high, low);
            // The full store also writes zeros after the packed codes, hence the demand for 16
            // free entries; the next store starts at the new kept and overwrites them.
            if (kept + 16 <= room) {
                _mm512_storeu_si512(out + kept, _mm512_maskz_compress_epi32(keep, codes));
            } else {
                // kept may already exceed room, where the unsigned difference would wrap to a huge
                // value; 0 makes the store write nothing.
                const uint32_t left = room > kept ? room - kept : 0;
                const uint32_t take = static_cast<uint32_t>(__builtin_popcount(keep));
                const __m512i packed = _mm512_maskz_compress_epi32(keep, codes);
                _mm512_mask_storeu_epi32(out + kept, lanes_below(take < left ? take : left), packed);
            }
        }
        kept += static_cast<uint32_t>(__builtin_popcount(keep));
    }
    return kept;
}

}  // namespace octamotif
