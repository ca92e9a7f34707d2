// AVX-512 vector traits of the width-generic kernels: sixteen 32-bit lanes (eight 64-bit words)
// per vector, lane sets as bit masks, and the variant that counts bits with the lane population
// count of VPOPCNTDQ. Only for files built with AVX-512 flags (*_avx512.cpp); everything here has
// internal linkage, so each such file keeps its own copy.
#pragma once

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
#error "vector_avx512.hpp needs AVX-512 F/BW/VL/DQ code generation (include it only from *_avx512.cpp files)"
#endif

#include <immintrin.h>

#include <cstdint>

namespace octamotif {

namespace {

struct Avx512Vector {
    using Vec = __m512i;
    static constexpr uint32_t kLanes = 16;  // 32-bit lanes
    static constexpr uint32_t kWords = 8;   // 64-bit words
    static constexpr uint32_t kBytes = 64;
    static constexpr uint32_t kAllLanes = 0xFFFF;

    static Vec zero() { return _mm512_setzero_si512(); }
    static Vec splat(uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
    static Vec load(const void* p) { return _mm512_loadu_si512(p); }
    static void store(void* p, Vec v) { _mm512_storeu_si512(p, v); }
    // The first n < kLanes lanes (or words) from p, zero in the others; nothing else is read.
    static Vec load_lanes(const uint32_t* p, uint32_t n) { return _mm512_maskz_loadu_epi32(lanes_below(n), p); }
    static Vec load_words(const uint64_t* p, uint32_t n) {
        return _mm512_maskz_loadu_epi64(static_cast<__mmask8>(lanes_below(n)), p);
    }
    // Writes the first n < kLanes lanes (or words) of v to p and nothing else.
    static void store_lanes(uint32_t* p, Vec v, uint32_t n) { _mm512_mask_storeu_epi32(p, lanes_below(n), v); }
    static void store_words(uint64_t* p, Vec v, uint32_t n) {
        _mm512_mask_storeu_epi64(p, static_cast<__mmask8>(lanes_below(n)), v);
    }

    static Vec bit_and(Vec a, Vec b) { return _mm512_and_si512(a, b); }
    static Vec bit_or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
    static Vec sub32(Vec a, Vec b) { return _mm512_sub_epi32(a, b); }
    static Vec add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    static Vec mul32(Vec a, Vec b) { return _mm512_mullo_epi32(a, b); }
    // (the masked form avoids a false "used uninitialised" warning of the plain one)
    template <int Bits>
    static Vec shift_right32(Vec a) {
        return _mm512_maskz_srli_epi32(static_cast<__mmask16>(kAllLanes), a, Bits);
    }
    static Vec add64(Vec a, Vec b) { return _mm512_add_epi64(a, b); }

    // Bit k set when lane k is in `within` and the comparison holds there (unsigned order).
    static uint32_t equal(Vec a, Vec b, uint32_t within) {
        return _mm512_mask_cmpeq_epi32_mask(static_cast<__mmask16>(within), a, b);
    }
    static uint32_t below(Vec a, Vec b, uint32_t within) {
        return _mm512_mask_cmplt_epu32_mask(static_cast<__mmask16>(within), a, b);
    }
    static uint32_t at_most(Vec a, Vec b, uint32_t within) {
        return _mm512_mask_cmple_epu32_mask(static_cast<__mmask16>(within), a, b);
    }

    // Bit k set when byte k of the 64 bytes at p is not 0.
    static uint64_t nonzero_bytes64(const uint8_t* p) { return _mm512_test_epi8_mask(load(p), _mm512_set1_epi8(-1)); }
    // Population count of each 64-bit word (nibble table lookups summed per word).
    static Vec popcount64(Vec v) {
        const Vec table = _mm512_maskz_broadcast_i32x4(static_cast<__mmask16>(kAllLanes),
                                                       _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4));
        const Vec low = _mm512_set1_epi8(0x0F);
        const Vec lo = _mm512_shuffle_epi8(table, _mm512_and_si512(v, low));
        const Vec hi = _mm512_shuffle_epi8(table, _mm512_and_si512(_mm512_srli_epi16(v, 4), low));
        return _mm512_sad_epu8(_mm512_add_epi8(lo, hi), _mm512_setzero_si512());
    }
    static uint64_t sum64(Vec v) {  // (the library's reduction warns of an uninitialised register)
        alignas(64) uint64_t words[kWords];
        _mm512_store_si512(words, v);
        return words[0] + words[1] + words[2] + words[3] + words[4] + words[5] + words[6] + words[7];
    }
    // The lanes of `lanes` moved to the front in order, zero in the others.
    static Vec compress(Vec v, uint32_t lanes) { return _mm512_maskz_compress_epi32(static_cast<__mmask16>(lanes), v); }

protected:
    static __mmask16 lanes_below(uint32_t n) { return static_cast<__mmask16>((1u << n) - 1); }
};

// The same with the 64-bit lane population count. A kernel that uses it must be compiled for
// VPOPCNTDQ as a whole, e.g. inlined (flatten) into a function with target("avx512vpopcntdq").
struct Avx512PopcountVector : Avx512Vector {
    __attribute__((target("avx512vpopcntdq"))) static Vec popcount64(Vec v) { return _mm512_popcnt_epi64(v); }
};

}  // namespace

}  // namespace octamotif
