// The AVX-512 kernel of the window subsets' sums (this file alone is built with AVX-512 flags).
#include <immintrin.h>

#include "engine/subset_sums_by_letters.hpp"
#include "engine/window_subset_counter.hpp"

namespace octamotif {

namespace {

// The lowest letter, sixteen values to a vector: lane l adds lane l ^ 2^b where bit b of l is set.
void lowest_letter_sums(int32_t* values, size_t n) {
    const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i partner[4];
    __mmask16 with_bit[4];
    for (uint32_t b = 0; b < 4; ++b) {
        partner[b] = _mm512_xor_si512(lane, _mm512_set1_epi32(1 << b));
        uint32_t mask = 0;
        for (uint32_t l = 0; l < 16; ++l)
            if (l & (1u << b)) mask |= 1u << l;
        with_bit[b] = static_cast<__mmask16>(mask);
    }
    for (size_t i = 0; i < n; i += 16) {
        __m512i v = _mm512_loadu_si512(values + i);
        for (uint32_t b = 0; b < 4; ++b)
            v = _mm512_mask_add_epi32(v, with_bit[b], v, _mm512_maskz_permutexvar_epi32(0xFFFF, partner[b], v));
        _mm512_storeu_si512(values + i, v);
    }
}

}  // namespace

void subset_sums_avx512(int32_t* values, uint32_t positions, uint32_t first, uint32_t last) {
    if (first == 0 && last > 0) {
        lowest_letter_sums(values, size_t{1} << (4 * positions));
        first = 1;
    }
    subset_sums_by_letters(values, positions, first, last);
}

}  // namespace octamotif
