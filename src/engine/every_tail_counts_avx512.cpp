// The AVX-512 kernels of every_tail_counts, with the lane population count of VPOPCNTDQ (this
// file alone is built with AVX-512 flags; the kernels carry the VPOPCNTDQ target themselves).
#include <immintrin.h>

#include "engine/every_tail_closure.hpp"
#include "engine/every_tail_counts.hpp"

namespace octamotif {

namespace {

#define LANE_POPCOUNT_KERNEL __attribute__((target("avx512vpopcntdq")))

// Eight tails (letter 8 from `half` * 8) of every letter 5 for letters 6 and 7: per word, the
// four rows of letter 6 (one per nucleotide a of position 5) are united from the rows of its
// nucleotides, then the fifteen unions over letter 5 are counted per lane.
LANE_POPCOUNT_KERNEL void count_eight(const uint64_t* rows, uint32_t words, bool add, uint32_t l6, uint32_t l7,
                                      uint32_t half, uint32_t* counts) {
    const size_t a_stride = tail_row_word(1, 0, 0, 0, 0, words);
    // The rows of letter 6's nucleotides for a = 0; the first one starts each union.
    const uint64_t* part[4];
    uint32_t parts = 0;
    for (uint32_t n6 = 0; n6 < 4; ++n6)
        if (l6 & (1u << n6)) part[parts++] = rows + tail_row_word(0, n6, l7, half * 8, 0, words);
    __m512i c1 = _mm512_setzero_si512(), c2 = c1, c3 = c1, c4 = c1, c5 = c1, c6 = c1, c7 = c1, c8 = c1, c9 = c1,
            c10 = c1, c11 = c1, c12 = c1, c13 = c1, c14 = c1, c15 = c1;
    for (size_t off = 0; off < size_t{16} * words; off += 16) {
        __m512i r1 = _mm512_loadu_si512(part[0] + off);
        __m512i r2 = _mm512_loadu_si512(part[0] + off + a_stride);
        __m512i r4 = _mm512_loadu_si512(part[0] + off + 2 * a_stride);
        __m512i r8 = _mm512_loadu_si512(part[0] + off + 3 * a_stride);
        for (uint32_t i = 1; i < parts; ++i) {
            r1 = _mm512_or_si512(r1, _mm512_loadu_si512(part[i] + off));
            r2 = _mm512_or_si512(r2, _mm512_loadu_si512(part[i] + off + a_stride));
            r4 = _mm512_or_si512(r4, _mm512_loadu_si512(part[i] + off + 2 * a_stride));
            r8 = _mm512_or_si512(r8, _mm512_loadu_si512(part[i] + off + 3 * a_stride));
        }
        const __m512i u3 = _mm512_or_si512(r1, r2);
        const __m512i u5 = _mm512_or_si512(r1, r4);
        const __m512i u6 = _mm512_or_si512(r2, r4);
        const __m512i u7 = _mm512_or_si512(u3, r4);
        c1 = _mm512_add_epi64(c1, _mm512_popcnt_epi64(r1));
        c2 = _mm512_add_epi64(c2, _mm512_popcnt_epi64(r2));
        c3 = _mm512_add_epi64(c3, _mm512_popcnt_epi64(u3));
        c4 = _mm512_add_epi64(c4, _mm512_popcnt_epi64(r4));
        c5 = _mm512_add_epi64(c5, _mm512_popcnt_epi64(u5));
        c6 = _mm512_add_epi64(c6, _mm512_popcnt_epi64(u6));
        c7 = _mm512_add_epi64(c7, _mm512_popcnt_epi64(u7));
        c8 = _mm512_add_epi64(c8, _mm512_popcnt_epi64(r8));
        c9 = _mm512_add_epi64(c9, _mm512_popcnt_epi64(_mm512_or_si512(r1, r8)));
        c10 = _mm512_add_epi64(c10, _mm512_popcnt_epi64(_mm512_or_si512(r2, r8)));
        c11 = _mm512_add_epi64(c11, _mm512_popcnt_epi64(_mm512_or_si512(u3, r8)));
        c12 = _mm512_add_epi64(c12, _mm512_popcnt_epi64(_mm512_or_si512(r4, r8)));
        c13 = _mm512_add_epi64(c13, _mm512_popcnt_epi64(_mm512_or_si512(u5, r8)));
        c14 = _mm512_add_epi64(c14, _mm512_popcnt_epi64(_mm512_or_si512(u6, r8)));
        c15 = _mm512_add_epi64(c15, _mm512_popcnt_epi64(_mm512_or_si512(u7, r8)));
    }
    const __m512i sums[15] = {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15};
    const uint32_t base = (l6 << 8) | (l7 << 4) | (half * 8);
    for (uint32_t m = 0; m < 15; ++m) {
        uint32_t* out = counts + (((m + 1) << 12) | base);
        // (the masked form avoids g++'s false "used uninitialised" warning of the plain one)
        __m256i v = _mm512_maskz_cvtepi64_epi32(0xFF, sums[m]);
        if (add) v = _mm256_add_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    }
}

LANE_POPCOUNT_KERNEL void count_tails_avx512(const uint64_t* rows, uint32_t words, bool add, const TailPairs& pairs,
                                             uint32_t* counts) {
    for (uint32_t l6 = 1; l6 < 16; ++l6)
        for (uint32_t l7 = 1; l7 < 16; ++l7) {
            if (!(pairs.letters_7[l6] & (1u << l7))) continue;
            for (uint32_t half = 0; half < 2; ++half) count_eight(rows, words, add, l6, l7, half, counts);
        }
}

// close_eight_scalar with the sixteen letters 8 of a word in two vectors: lane l of the low one
// unites the sets of the nucleotides of l below C, the high one adds C's.
void close_eight_avx512(uint64_t* r, const uint64_t* const* by_nucleotide, uint32_t words) {
    for (uint32_t w = 0; w < words; ++w, r += 16) {
        const __m512i low =
            _mm512_or_si512(_mm512_or_si512(_mm512_maskz_set1_epi64(0xAA, static_cast<long long>(by_nucleotide[0][w])),
                                            _mm512_maskz_set1_epi64(0xCC, static_cast<long long>(by_nucleotide[1][w]))),
                            _mm512_maskz_set1_epi64(0xF0, static_cast<long long>(by_nucleotide[2][w])));
        _mm512_storeu_si512(r, low);
        _mm512_storeu_si512(r + 8,
                            _mm512_or_si512(low, _mm512_set1_epi64(static_cast<long long>(by_nucleotide[3][w]))));
    }
}

void close_tail_rows_avx512(const uint64_t* exact, uint32_t words, uint64_t* rows, uint32_t letters_7) {
    close_tail_rows_with(exact, words, rows, letters_7, close_eight_avx512);
}

uint32_t passing_tails_avx512(const uint32_t* positive, const uint32_t* control, const int32_t* most_control,
                              const TailPairs& pairs, uint32_t* out, int32_t* margins) {
    const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // Per pair of letters 6 and 7, the least margin of each lane so far.
    __m512i least[256];
    for (__m512i& m : least) m = _mm512_set1_epi32(kNoMargin);
    uint32_t n = 0;
    for (uint32_t l5 = 1; l5 < 16; ++l5)
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            for (uint32_t l7 = 1; l7 < 16; ++l7) {
                if (!(pairs.letters_7[l6] & (1u << l7))) continue;
                const uint32_t base = (l5 << 12) | (l6 << 8) | (l7 << 4);
                const __m512i k = _mm512_loadu_si512(positive + base);
                const __m512i most = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, k, most_control, 4);
                const __m512i c = _mm512_loadu_si512(control + base);
                // Letter 8 empty (lane 0) never passes and has no margin.
                const __mmask16 pass = _mm512_mask_cmple_epi32_mask(0xFFFE, c, most);
                const __mmask16 fail =
                    static_cast<__mmask16>(~pass & _mm512_mask_cmpge_epi32_mask(0xFFFE, most, _mm512_setzero_si512()));
                __m512i& m = least[(l6 << 4) | l7];
                m = _mm512_mask_min_epi32(m, fail, m, _mm512_sub_epi32(c, most));
                if (pass == 0) continue;
                _mm512_mask_compressstoreu_epi32(out + n, pass,
                                                 _mm512_add_epi32(lane, _mm512_set1_epi32(static_cast<int>(base))));
                n += static_cast<uint32_t>(__builtin_popcount(pass));
            }
    for (uint32_t l6 = 1; l6 < 16; ++l6)
        for (uint32_t l7 = 1; l7 < 16; ++l7)
            if (pairs.letters_7[l6] & (1u << l7)) {
                // (stored and scanned: g++ warns falsely of an uninitialised value in the reduce intrinsic)
                alignas(64) int32_t lanes[16];
                _mm512_store_si512(lanes, least[(l6 << 4) | l7]);
                int32_t m = lanes[0];
                for (const int32_t v : lanes) m = v < m ? v : m;
                margins[(l6 << 4) | l7] = m;
            }
    return n;
}

#undef LANE_POPCOUNT_KERNEL

}  // namespace

const EveryTailKernels& every_tail_kernels_avx512() {
    static const EveryTailKernels kernels{close_tail_rows_avx512, count_tails_avx512, passing_tails_avx512};
    return kernels;
}

}  // namespace octamotif
