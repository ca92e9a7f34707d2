// AVX-512 versions of the block-scan kernels: 16 codes per step with masked loads, so a block
// never reads past the trailing zeros (this file alone is built with AVX-512 flags).
#include <immintrin.h>

#include "engine/cpu_avx.hpp"

namespace octamotif {

namespace {

constexpr __mmask16 kAllLanes = 0xFFFF;  // (masked shifts avoid a false uninitialised warning)

// A window matches when its code has no bit outside the motif, tested as (code & motif) == code.
// Codes use four bits per position, so a motif nibble 0011 accepts 0010 but not 0100. A match sets
// the byte of the window's sequence id, so several matches in one sequence still leave a single
// flag. Flags are set here, never cleared.
void wide_scan_ranges(uint32_t motif, const uint32_t* hashes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                 const RangeBounds* ranges, uint32_t range_count) {
    const __m512i m = _mm512_set1_epi32(static_cast<int>(motif));
    for (uint32_t r = 0; r < range_count; ++r) {
        // Clipping to entries keeps the scan inside hashes and ids. A range that begins at or past
        // the clipped end runs no step, so the unsigned subtraction below cannot wrap.
        const uint32_t e = ranges[r].end < entries ? ranges[r].end : entries;
        for (uint32_t off = ranges[r].begin; off < e; off += 16) {
            const uint32_t left = e - off;
            // With 5 entries left the mask is (1 << 5) - 1 = 31, the low five lanes. Sixteen or
            // more take the full mask directly, because a shift by 32 or more is undefined.
            const __mmask16 valid = left >= 16 ? static_cast<__mmask16>(0xFFFF)
                                               : static_cast<__mmask16>((1u << left) - 1);
            const __m512i codes = _mm512_maskz_loadu_epi32(valid, hashes + off);
            // Lanes past the end were loaded as zero, and zero passes the subset test for any
            // motif, so the compare has to be masked with valid as well.
            uint32_t lanes = _mm512_mask_cmpeq_epi32_mask(valid, _mm512_and_si512(codes, m), codes);
            while (lanes) {
                const uint32_t k = static_cast<uint32_t>(__builtin_ctz(lanes));
                flags[ids[off + k]] = 1;
                lanes &= lanes - 1;
            }
        }
    }
}

// With flag bytes of 0 or 1, the number of set bits is the number of flagged ids. Whole 32-byte
// blocks are read, so size must be a multiple of 32.
uint32_t wide_count_bits(const uint8_t* flags, int32_t size) {
    if (size <= 0) return 0;
    // The 16-entry nibble table appears twice because the byte shuffle looks up within each
    // 128-bit half.
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                           2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0F);
    __m256i sum = _mm256_setzero_si256();
    for (int32_t i = 0; i < size; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(flags + i));
        const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low));
        // The shift works on 16-bit lanes, so the mask must drop the bits that came from the
        // neighbouring byte. Byte 0xB5 gives 2 for its low 5 and 3 for its high 11, together 5.
        const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256()));
    }
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
}

// Merges source into target with a bytewise OR, so a target byte stays zero when it is zero in
// both inputs.
void wide_intersect_results(uint8_t* target, const uint8_t* source, int32_t size) {
    int32_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m512i s = _mm512_loadu_si512(source + i);
        _mm512_storeu_si512(target + i, _mm512_or_si512(_mm512_loadu_si512(target + i), s));
    }
    // A size of 96 takes one 64-byte step above and one 32-byte step here. The size must be a
    // multiple of 32, or the last step would touch bytes past it.
    for (; i < size; i += 32) {
        __m256i* t = reinterpret_cast<__m256i*>(target + i);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        _mm256_storeu_si256(t, _mm256_or_si256(_mm256_loadu_si256(t), s));
    }
}

// Per-byte population counts of a vector, summed into its eight 64-bit lanes.
__m512i popcount_lanes(__m512i v) {
    const __m512i table = _mm512_maskz_broadcast_i32x4(kAllLanes, _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4));
    const __m512i low = _mm512_set1_epi8(0x0F);
    const __m512i lo = _mm512_shuffle_epi8(table, _mm512_and_si512(v, low));
    const __m512i hi = _mm512_shuffle_epi8(table, _mm512_and_si512(_mm512_srli_epi16(v, 4), low));
    return _mm512_sad_epu8(_mm512_add_epi8(lo, hi), _mm512_setzero_si512());
}

// Full blocks of eight words go through the vector path and the rest one by one, so any word count
// works: 10 words are one vector and two scalar counts.
uint32_t wide_count_words(const uint64_t* bits, uint32_t words) {
    __m512i total = _mm512_setzero_si512();
    uint32_t w = 0;
    for (; w + 8 <= words; w += 8) total = _mm512_add_epi64(total, popcount_lanes(_mm512_loadu_si512(bits + w)));
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, total);
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
    for (; w < words; ++w) sum += static_cast<uint64_t>(_mm_popcnt_u64(bits[w]));
    return static_cast<uint32_t>(sum);
}

// Counts the union of n rows without a scratch row: it takes one 512-bit column at a time, ORs
// that column over the chosen rows and counts it. There is no scalar tail, so words must be a
// multiple of 8. A row listed twice changes nothing, since OR ignores repeats.
uint32_t wide_union_count(const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n) {
    if (n == 0) return 0;
    __m512i total = _mm512_setzero_si512();
    const __m512i not_bit0 = _mm512_setr_epi64(-2, -1, -1, -1, -1, -1, -1, -1);  // bit 0 is never counted
    for (uint32_t w = 0; w < words; w += 8) {
        // The cast makes the row offset a size_t product; in 32 bits it could overflow for a large
        // table.
        __m512i merged = _mm512_loadu_si512(sets + static_cast<size_t>(indices[0]) * words + w);
        for (uint32_t j = 1; j < n; ++j)
            merged = _mm512_or_si512(merged, _mm512_loadu_si512(sets + static_cast<size_t>(indices[j]) * words + w));
        if (w == 0) merged = _mm512_and_si512(merged, not_bit0);
        total = _mm512_add_epi64(total, popcount_lanes(merged));
    }
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, total);
    return static_cast<uint32_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7]);
}

// The same two counts with the 64-bit lane population count of AVX512-VPOPCNTDQ (only chosen
// when the CPU has it).
__attribute__((target("avx512vpopcntdq"))) uint32_t vp_count_words(const uint64_t* bits, uint32_t words) {
    __m512i total = _mm512_setzero_si512();
    uint32_t w = 0;
    for (; w + 8 <= words; w += 8) total = _mm512_add_epi64(total, _mm512_popcnt_epi64(_mm512_loadu_si512(bits + w)));
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, total);
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
    for (; w < words; ++w) sum += static_cast<uint64_t>(_mm_popcnt_u64(bits[w]));
    return static_cast<uint32_t>(sum);
}

// Has the same row layout and multiple-of-8 rule as wide_union_count. The target attribute
// confines the extra instructions to the functions that carry it, so the other kernels do not
// depend on them.
__attribute__((target("avx512vpopcntdq"))) uint32_t vp_union_count(const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n) {
    if (n == 0) return 0;
    __m512i total = _mm512_setzero_si512();
    const __m512i not_bit0 = _mm512_setr_epi64(-2, -1, -1, -1, -1, -1, -1, -1);  // bit 0 is never counted
    for (uint32_t w = 0; w < words; w += 8) {
        __m512i merged = _mm512_loadu_si512(sets + static_cast<size_t>(indices[0]) * words + w);
        for (uint32_t j = 1; j < n; ++j)
            merged = _mm512_or_si512(merged, _mm512_loadu_si512(sets + static_cast<size_t>(indices[j]) * words + w));
        if (w == 0) merged = _mm512_and_si512(merged, not_bit0);
        total = _mm512_add_epi64(total, _mm512_popcnt_epi64(merged));
    }
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, total);
    return static_cast<uint32_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7]);
}

// Fills one row of flags per exact tail in a single pass over the windows. A window that fits
// head_motif sets flags[t * stride + id], where t packs its tail into two bits per position. Tail
// bits missing from head_motif reject the windows that have them.
void wide_precalc_scan(uint32_t head_motif, uint32_t tail_mask, const uint32_t* hashes, uint32_t entries,
                      const uint32_t* ids, const RangeBounds* ranges, uint32_t range_count, uint8_t* flags,
                      uint32_t stride) {
    const __m512i head = _mm512_set1_epi32(static_cast<int>(head_motif));
    const __m512i tail = _mm512_set1_epi32(static_cast<int>(tail_mask));
    const __m512i m7 = _mm512_set1_epi32(0x77777777), m1 = _mm512_set1_epi32(0x11111111);
    const __m512i m0f = _mm512_set1_epi32(0x0F0F0F0F), m00ff = _mm512_set1_epi32(0x00FF00FF);
    const __m512i mffff = _mm512_set1_epi32(0xFFFF), step = _mm512_set1_epi32(static_cast<int>(stride));
    alignas(64) uint32_t where[16];
    for (uint32_t r = 0; r < range_count; ++r) {
        const uint32_t e = ranges[r].end < entries ? ranges[r].end : entries;
        for (uint32_t off = ranges[r].begin; off < e; off += 16) {
            const uint32_t left = e - off;
            const __mmask16 valid = left >= 16 ? static_cast<__mmask16>(0xFFFF)
                                               : static_cast<__mmask16>((1u << left) - 1);
            const __m512i codes = _mm512_maskz_loadu_epi32(valid, hashes + off);
            uint32_t lanes = _mm512_mask_cmpeq_epi32_mask(valid, _mm512_and_si512(codes, head), codes);
            if (!lanes) continue;
            const __m512i x = _mm512_and_si512(codes, tail);
            // Turns each one-hot nibble into its bit number: 1, 2, 4 and 8 become 0, 1, 2 and 4 -
            // 1 = 3. The masks remove bits shifted in from the next nibble.
            __m512i y = _mm512_sub_epi32(_mm512_and_si512(_mm512_maskz_srli_epi32(kAllLanes, x, 1), m7),
                                         _mm512_and_si512(_mm512_maskz_srli_epi32(kAllLanes, x, 3), m1));
            // This and the next two steps close the gaps between the two-bit digits. Tail 0x42 is
            // 0x21 after the subtraction and 0x09 after this step, which is index 2 * 4 + 1 = 9.
            y = _mm512_and_si512(_mm512_or_si512(y, _mm512_maskz_srli_epi32(kAllLanes, y, 2)), m0f);
            y = _mm512_and_si512(_mm512_or_si512(y, _mm512_maskz_srli_epi32(kAllLanes, y, 4)), m00ff);
            y = _mm512_and_si512(_mm512_or_si512(y, _mm512_maskz_srli_epi32(kAllLanes, y, 8)), mffff);
            const __m512i id = _mm512_maskz_loadu_epi32(valid, ids + off);
            // Index 9, stride 128 and id 5 give byte 1157. The product keeps 32 bits, so the whole
            // flag table must fit that range. Lanes that did not match also get a position, but
            // the loop below reads just those set in lanes.
            _mm512_store_si512(where, _mm512_add_epi32(_mm512_mullo_epi32(y, step), id));
            while (lanes) {
                flags[where[__builtin_ctz(lanes)]] = 1;
                lanes &= lanes - 1;
            }
        }
    }
}

// Packs 64 flag bytes into each word, so byte 70 becomes bit 6 of word 1, and zeroes the flags
// behind it for the next scan. The words keep bit 0, while the returned total leaves it out.
uint32_t wide_gather_flags(uint8_t* flags, uint32_t words, uint64_t* bits) {
    uint64_t total = 0;
    const __m512i zero = _mm512_setzero_si512();
    for (uint32_t w = 0; w < words; ++w) {
        const uint64_t word = _mm512_test_epi8_mask(_mm512_loadu_si512(flags + w * 64), _mm512_set1_epi8(-1));
        _mm512_storeu_si512(flags + w * 64, zero);
        bits[w] = word;
        total += static_cast<uint64_t>(_mm_popcnt_u64(w == 0 ? word & ~uint64_t{1} : word));
    }
    return static_cast<uint32_t>(total);
}

// Within each group hi, row g becomes the union of the single rows whose bits are set in g. Row 0
// is not written, and words must be a multiple of 8.
void wide_build_partials(const uint64_t* singles, uint64_t* partial, uint32_t his, uint32_t words) {
    for (uint32_t hi = 0; hi < his; ++hi)
        for (uint32_t g = 1; g < 16; ++g) {
            // The lowest set bit splits g: 6 gives 2, so row 6 is row 4 ORed with single row 1 of
            // the group. The remainder g ^ low is smaller than g, so counting upwards has its row
            // ready.
            const uint32_t low = g & (0u - g);
            uint64_t* target = partial + (static_cast<size_t>(hi) * 16 + g) * words;
            const uint64_t* single = singles + (static_cast<size_t>(hi) * 4 + static_cast<uint32_t>(__builtin_ctz(low))) * words;
            if (g == low) {
                for (uint32_t w = 0; w < words; w += 8) _mm512_storeu_si512(target + w, _mm512_loadu_si512(single + w));
                continue;
            }
            const uint64_t* rest = partial + (static_cast<size_t>(hi) * 16 + (g ^ low)) * words;
            for (uint32_t w = 0; w < words; w += 8) _mm512_storeu_si512(target + w, _mm512_or_si512(_mm512_loadu_si512(rest + w), _mm512_loadu_si512(single + w)));
        }
}

}  // namespace

// The override for lane_popcount must come after the plain assignments it replaces, and the flag
// may be true only on a CPU with that extension. Fields not assigned here keep their earlier
// value.
void load_avx512_kernels(ScanKernels& kernels, bool lane_popcount) {
    kernels.name = "avx512";
    kernels.scan_ranges = wide_scan_ranges;
    kernels.count_bits = wide_count_bits;
    kernels.intersect_results = wide_intersect_results;
    kernels.count_words = wide_count_words;
    kernels.union_count = wide_union_count;
    if (lane_popcount) {
        kernels.name = "avx512vp";
        kernels.count_words = vp_count_words;
        kernels.union_count = vp_union_count;
    }
    kernels.precalc_scan = wide_precalc_scan;
    kernels.gather_flags = wide_gather_flags;
    kernels.build_partials = wide_build_partials;
}

}  // namespace octamotif
