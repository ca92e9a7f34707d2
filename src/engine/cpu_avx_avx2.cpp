// AVX2 versions of the block-scan kernels (this file alone is built with AVX2 flags).
#include <immintrin.h>

#include "engine/cpu_avx.hpp"

namespace octamotif {

namespace {

// Local copy of the tail index (shared inline functions are not used in this file).
uint32_t tail_index(uint32_t tail) {
    // Each nibble with one bit set becomes its bit number: 1, 2, 4, 8 give 0, 1, 2, 3, the
    // subtraction turning 4 into 3 for the last. The following steps pack these 2-bit values
    // together, so 0x8421 becomes 0x3210, then 0x0E04, then 0xE4 (228). An empty nibble also gives
    // 0, so the caller must pass codes with one letter per position.
    uint32_t y = ((tail >> 1) & 0x77777777u) - ((tail >> 3) & 0x11111111u);
    y = (y | (y >> 2)) & 0x0F0F0F0Fu;
    y = (y | (y >> 4)) & 0x00FF00FFu;
    return (y | (y >> 8)) & 0x0000FFFFu;
}

// Tests whole blocks of eight codes from each range's begin, so lanes past the range's end are
// tested too. A flag set there still stands for a code that the motif contains. Flags are only
// ever set, never cleared, so results add up over ranges and calls.
void wide_scan_ranges(uint32_t motif, const uint32_t* hashes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                 const RangeBounds* ranges, uint32_t range_count) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(motif));
    for (uint32_t r = 0; r < range_count; ++r) {
        const uint32_t e = ranges[r].end;
        for (uint32_t off = ranges[r].begin; off < e; off += 8) {
            if (off + 8 > entries) {  // only a malformed range reaches past the trailing zeros
                if (off < entries) {
                    const RangeBounds rest = {off, off + 8};
                    scan_ranges_scalar(motif, hashes, entries, ids, flags, &rest, 1);
                }
                break;
            }
            const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hashes + off));
            // A code matches when all its bits are in the motif: with motif nibble 0011, code
            // nibble 0001 passes and 0100 does not. A code of 0 passes for every motif.
            const __m256i eq = _mm256_cmpeq_epi32(_mm256_and_si256(codes, m), codes);
            uint32_t lanes = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(eq)));
            // Visits the matching lanes from the lowest up, clearing one bit per turn: 00100100
            // gives k = 2, then k = 5.
            while (lanes) {
                const uint32_t k = static_cast<uint32_t>(__builtin_ctz(lanes));
                flags[ids[off + k]] = 1;
                lanes &= lanes - 1;
            }
        }
    }
}

// Adds up the set bits of the flag bytes by looking up each nibble, so a flag byte of 1 adds one.
// The size is in effect rounded up to a multiple of 32: the buffer must be readable that far, and
// set bits in the excess are counted as well.
uint32_t wide_count_bits(const uint8_t* flags, int32_t size) {
    if (size <= 0) return 0;
    // The 16 entries stand twice because the byte shuffle looks up each 128-bit half separately.
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                           2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0F);
    __m256i sum = _mm256_setzero_si256();
    for (int32_t i = 0; i < size; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(flags + i));
        const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low));
        // The shift works on 16-bit units and drags in bits of the neighbouring byte, which the
        // mask removes. Byte 0xB3 then counts 2 for the 3 and 3 for the B.
        const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        // A byte holds at most 8 here, so the byte addition cannot overflow before the sums are
        // widened to 64 bits.
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256()));
    }
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
}

// ORs source into target, so a flag set in either is set afterwards. Both buffers must extend to
// the next multiple of 32 bytes, as whole blocks are read and written.
void wide_intersect_results(uint8_t* target, const uint8_t* source, int32_t size) {
    for (int32_t i = 0; i < size; i += 32) {
        __m256i* t = reinterpret_cast<__m256i*>(target + i);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        _mm256_storeu_si256(t, _mm256_or_si256(_mm256_loadu_si256(t), s));
    }
}

// Bit 0 counts here like any other, unlike in wide_union_count and wide_gather_flags.
uint32_t wide_count_words(const uint64_t* bits, uint32_t words) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < words; ++i) total += static_cast<uint64_t>(_mm_popcnt_u64(bits[i]));
    return static_cast<uint32_t>(total);
}

// Counts the union of the n indexed sets without storing it, merging four words of all sets before
// moving to the next four. So words must be a multiple of 4. A repeated index changes nothing.
uint32_t wide_union_count(const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n) {
    // The merge starts from indices[0], which does not exist for an empty list.
    if (n == 0) return 0;
    uint64_t total = 0;
    for (uint32_t w = 0; w < words; w += 4) {
        __m256i merged = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sets + static_cast<size_t>(indices[0]) * words + w));
        for (uint32_t j = 1; j < n; ++j)
            merged = _mm256_or_si256(merged, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                 sets + static_cast<size_t>(indices[j]) * words + w)));
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), merged);
        // Bit 0 of the first word is left out of the count.
        if (w == 0) lanes[0] &= ~uint64_t{1};
        total += static_cast<uint64_t>(_mm_popcnt_u64(lanes[0]) + _mm_popcnt_u64(lanes[1]) + _mm_popcnt_u64(lanes[2]) +
                                       _mm_popcnt_u64(lanes[3]));
    }
    return static_cast<uint32_t>(total);
}

// Scans a head's ranges once and sets flags for all its exact tails, one row of stride bytes per
// tail index. A code passes only if its tail bits are in head_motif too, so the tail positions
// must be open there. With stride 512, tail index 228 and id 7 set flag 228 * 512 + 7 = 116743.
void wide_precalc_scan(uint32_t head_motif, uint32_t tail_mask, const uint32_t* hashes, uint32_t entries,
                      const uint32_t* ids, const RangeBounds* ranges, uint32_t range_count, uint8_t* flags,
                      uint32_t stride) {
    const __m256i head = _mm256_set1_epi32(static_cast<int>(head_motif));
    const __m256i tail = _mm256_set1_epi32(static_cast<int>(tail_mask));
    const __m256i m7 = _mm256_set1_epi32(0x77777777), m1 = _mm256_set1_epi32(0x11111111);
    const __m256i m0f = _mm256_set1_epi32(0x0F0F0F0F), m00ff = _mm256_set1_epi32(0x00FF00FF);
    const __m256i mffff = _mm256_set1_epi32(0xFFFF), step = _mm256_set1_epi32(static_cast<int>(stride));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    alignas(32) uint32_t where[8];
    for (uint32_t r = 0; r < range_count; ++r) {
        const uint32_t e = ranges[r].end < entries ? ranges[r].end : entries;
        for (uint32_t off = ranges[r].begin; off < e; off += 8) {
            // A full load would read past the arrays, so the last few codes are tested one at a
            // time.
            if (off + 8 > entries) {
                const RangeBounds rest = {off, e};
                for (uint32_t i = rest.begin; i < rest.end; ++i) {
                    const uint32_t code = hashes[i];
                    if ((code & head_motif) == code) flags[tail_index(code & tail_mask) * stride + ids[i]] = 1;
                }
                break;
            }
            const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hashes + off));
            // Keeps only lanes before the range's end: with three codes left, lanes 0 to 2.
            const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(e - off)), lane);
            const __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(codes, head), codes), inside);
            uint32_t lanes = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(eq)));
            if (!lanes) continue;
            const __m256i x = _mm256_and_si256(codes, tail);
            // The same arithmetic as tail_index on eight codes at once; the two must agree, or the
            // one-at-a-time path would write to other rows.
            __m256i y = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(x, 1), m7),
                                         _mm256_and_si256(_mm256_srli_epi32(x, 3), m1));
            y = _mm256_and_si256(_mm256_or_si256(y, _mm256_srli_epi32(y, 2)), m0f);
            y = _mm256_and_si256(_mm256_or_si256(y, _mm256_srli_epi32(y, 4)), m00ff);
            y = _mm256_and_si256(_mm256_or_si256(y, _mm256_srli_epi32(y, 8)), mffff);
            const __m256i id = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ids + off));
            // Positions are computed for all eight lanes, but only those of matching lanes are
            // used.
            _mm256_store_si256(reinterpret_cast<__m256i*>(where), _mm256_add_epi32(_mm256_mullo_epi32(y, step), id));
            while (lanes) {
                flags[where[__builtin_ctz(lanes)]] = 1;
                lanes &= lanes - 1;
            }
        }
    }
}

// Packs 64 flag bytes into each word and clears them on the way, leaving the flags ready for
// another scan. Bit 0 of the first word is stored in bits but not counted in the returned total.
uint32_t wide_gather_flags(uint8_t* flags, uint32_t words, uint64_t* bits) {
    uint64_t total = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (uint32_t w = 0; w < words; ++w) {
        __m256i* lo = reinterpret_cast<__m256i*>(flags + w * 64);
        // The comparison marks zero bytes, so the inverted mask has a bit for each nonzero flag.
        // In word 1, flags 3 and 40 set bit 3 of a and bit 8 of b, which stand for ids 67 and 104.
        const uint32_t a = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(lo), zero)));
        const uint32_t b = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(lo + 1), zero)));
        _mm256_storeu_si256(lo, zero);
        _mm256_storeu_si256(lo + 1, zero);
        const uint64_t word = (static_cast<uint64_t>(b) << 32) | a;
        bits[w] = word;
        total += static_cast<uint64_t>(_mm_popcnt_u64(w == 0 ? word & ~uint64_t{1} : word));
    }
    return static_cast<uint32_t>(total);
}

// Builds, for each hi, the unions of its four single sets under every nonzero 4-bit choice g.
// Entry 0 of each group of 16 is not written, and words must be a multiple of 4.
void wide_build_partials(const uint64_t* singles, uint64_t* partial, uint32_t his, uint32_t words) {
    for (uint32_t hi = 0; hi < his; ++hi)
        for (uint32_t g = 1; g < 16; ++g) {
            // The lowest set bit picks one single set, and the rest of g is a smaller number whose
            // union is already built, so g must ascend. For g = 13, low is 1 and the union is
            // single 0 with entry 12.
            const uint32_t low = g & (0u - g);
            uint64_t* target = partial + (static_cast<size_t>(hi) * 16 + g) * words;
            const uint64_t* single = singles + (static_cast<size_t>(hi) * 4 + static_cast<uint32_t>(__builtin_ctz(low))) * words;
            if (g == low) {
                for (uint32_t w = 0; w < words; w += 4) _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + w), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(single + w)));
                continue;
            }
            const uint64_t* rest = partial + (static_cast<size_t>(hi) * 16 + (g ^ low)) * words;
            for (uint32_t w = 0; w < words; w += 4) _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + w), _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rest + w)), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(single + w))));
        }
}

}  // namespace

// Only stores the name and the function pointers; the kernels need a processor with AVX2 once they
// are called through the table.
void load_avx2_kernels(ScanKernels& kernels) {
    kernels.name = "avx2";
    kernels.scan_ranges = wide_scan_ranges;
    kernels.count_bits = wide_count_bits;
    kernels.intersect_results = wide_intersect_results;
    kernels.count_words = wide_count_words;
    kernels.union_count = wide_union_count;
    kernels.precalc_scan = wide_precalc_scan;
    kernels.gather_flags = wide_gather_flags;
    kernels.build_partials = wide_build_partials;
}

}  // namespace octamotif
