// AVX2 vector traits of the width-generic kernels: eight 32-bit lanes (four 64-bit words) per
// vector, lane sets as bit masks. Only for files built with AVX2 flags (*_avx2.cpp,
// *_avx512.cpp); everything here has internal linkage, so each such file keeps its own copy.
#pragma once

#ifndef __AVX2__
#error "vector_avx2.hpp needs AVX2 code generation (include it only from *_avx2.cpp or *_avx512.cpp files)"
#endif

#include <immintrin.h>

#include <cstdint>

namespace octamotif {

namespace {

// Lane permutations that move the lanes of an 8-bit set to the front, in order: byte k of entry
// m is the lane of the k-th set bit of m (0 past the last one).
struct CompressTable {
    uint64_t order[256];
};

constexpr CompressTable make_compress_table() {
    CompressTable table{};
    for (uint32_t m = 0; m < 256; ++m) {
        uint32_t k = 0;
        for (uint32_t lane = 0; lane < 8; ++lane)
            if (m & (1u << lane)) table.order[m] |= static_cast<uint64_t>(lane) << (8 * k++);
    }
    return table;
}

constexpr CompressTable kCompressTable = make_compress_table();
static_assert(kCompressTable.order[0xFF] == 0x0706050403020100u && kCompressTable.order[0xA0] == 0x0705u);

struct Avx2Vector {
    using Vec = __m256i;
    static constexpr uint32_t kLanes = 8;  // 32-bit lanes
    static constexpr uint32_t kWords = 4;  // 64-bit words
    static constexpr uint32_t kBytes = 32;
    static constexpr uint32_t kAllLanes = 0xFF;

    static Vec zero() { return _mm256_setzero_si256(); }
    static Vec splat(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    static Vec load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    // The first n < kLanes lanes (or words) from p, zero in the others; nothing else is read.
    static Vec load_lanes(const uint32_t* p, uint32_t n) {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), lanes_below(n));
    }
    static Vec load_words(const uint64_t* p, uint32_t n) {
        return _mm256_maskload_epi64(reinterpret_cast<const long long*>(p), words_below(n));
    }
    // Writes the first n < kLanes lanes (or words) of v to p and nothing else.
    static void store_lanes(uint32_t* p, Vec v, uint32_t n) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), lanes_below(n), v);
    }
    static void store_words(uint64_t* p, Vec v, uint32_t n) {
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(p), words_below(n), v);
    }

    static Vec bit_and(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec bit_or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    static Vec sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
    static Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec mul32(Vec a, Vec b) { return _mm256_mullo_epi32(a, b); }
    template <int Bits>
    static Vec shift_right32(Vec a) {
        return _mm256_srli_epi32(a, Bits);
    }
    static Vec add64(Vec a, Vec b) { return _mm256_add_epi64(a, b); }

    // Bit k set when lane k is in `within` and the comparison holds there (unsigned order).
    static uint32_t equal(Vec a, Vec b, uint32_t within) { return lane_bits(_mm256_cmpeq_epi32(a, b)) & within; }
    static uint32_t below(Vec a, Vec b, uint32_t within) {
        const Vec sign = _mm256_set1_epi32(INT32_MIN);
        return lane_bits(_mm256_cmpgt_epi32(_mm256_xor_si256(b, sign), _mm256_xor_si256(a, sign))) & within;
    }
    static uint32_t at_most(Vec a, Vec b, uint32_t within) { return ~below(b, a, within) & within; }

    // Bit k set when byte k of the 64 bytes at p is not 0.
    static uint64_t nonzero_bytes64(const uint8_t* p) {
        const Vec zeros = _mm256_setzero_si256();
        const uint32_t a = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(p), zeros)));
        const uint32_t b = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(p + 32), zeros)));
        return (static_cast<uint64_t>(b) << 32) | a;
    }
    // Population count of each 64-bit word (nibble table lookups summed per word).
    static Vec popcount64(Vec v) {
        const Vec table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                           2, 3, 2, 3, 3, 4);
        const Vec low = _mm256_set1_epi8(0x0F);
        const Vec lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low));
        const Vec hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        return _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256());
    }
    static uint64_t sum64(Vec v) {
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
    }
    // The lanes of `lanes` moved to the front in order; the other lanes are unspecified.
    static Vec compress(Vec v, uint32_t lanes) {
        const Vec order = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompressTable.order[lanes])));
        return _mm256_permutevar8x32_epi32(v, order);
    }

private:
    static uint32_t lane_bits(Vec v) { return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v))); }
    static Vec lanes_below(uint32_t n) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static Vec words_below(uint32_t n) {
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(n), _mm256_setr_epi64x(0, 1, 2, 3));
    }
};

}  // namespace

}  // namespace octamotif
