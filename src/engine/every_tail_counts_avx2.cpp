// The AVX2 kernels of every_tail_counts, for CPUs without the AVX-512 lane population count (this
// file alone is built with AVX2 flags). Lanes are counted by the nibble table of vpshufb, their
// byte counts added over a block's words and summed per lane once at the end.
#include <immintrin.h>

#include "base/vector_avx2.hpp"
#include "engine/every_tail_closure.hpp"
#include "engine/every_tail_counts.hpp"
#include "engine/wide_kernels.hpp"

namespace octamotif {

namespace {

// Byte-wise population counts of v added to acc: each byte gains at most 8, so a block's
// kMaxTailWords words add at most 64 and never carry into the next byte.
inline __m256i add_byte_counts(__m256i acc, __m256i v) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                           2, 3, 2, 3, 3, 4);
    const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_and_si256(v, low_nibbles);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibbles);
    return _mm256_add_epi8(acc, _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi)));
}

// The four 64-bit lane sums of the byte counts in acc, written to (or added to) four counts.
inline void store_lane_counts(__m256i acc, bool add, uint32_t* out) {
    const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());  // four 64-bit lanes, each below 2^10
    // The low 32 bits of each lane, packed into the low 128 bits.
    const __m256i packed = _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    __m128i v = _mm256_castsi256_si128(packed);
    if (add) v = _mm_add_epi32(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// Four tails (letter 8 from `quarter` * 4) of every letter 5 for one pair of letters 6 and 7, as
// count_eight of the AVX-512 tier: `united[a]` is the row of the pair for nucleotide a of position
// 5, letter 6 united already, and the fifteen unions over letter 5 are counted per lane; the
// letters 5 without A and those with it in two passes, which keeps the accumulators in registers.
void count_four(const uint64_t* const* united, uint32_t words, bool add, uint32_t base, uint32_t quarter,
                uint32_t* counts) {
    const uint64_t* row_1 = united[0] + quarter * 4;
    const uint64_t* row_2 = united[1] + quarter * 4;
    const uint64_t* row_4 = united[2] + quarter * 4;
    const uint64_t* row_8 = united[3] + quarter * 4;
    const auto load = [](const uint64_t* row, size_t off) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(row + off));
    };
    base |= quarter * 4;
    const size_t end = size_t{16} * words;
    {
        // Letters 5 of nucleotides T, G and C only (2 to 14, even).
        __m256i c2 = _mm256_setzero_si256(), c4 = c2, c6 = c2, c8 = c2, c10 = c2, c12 = c2, c14 = c2;
        for (size_t off = 0; off < end; off += 16) {
            const __m256i r2 = load(row_2, off);
            const __m256i r4 = load(row_4, off);
            const __m256i r8 = load(row_8, off);
            const __m256i u6 = _mm256_or_si256(r2, r4);
            c2 = add_byte_counts(c2, r2);
            c4 = add_byte_counts(c4, r4);
            c6 = add_byte_counts(c6, u6);
            c8 = add_byte_counts(c8, r8);
            c10 = add_byte_counts(c10, _mm256_or_si256(r2, r8));
            c12 = add_byte_counts(c12, _mm256_or_si256(r4, r8));
            c14 = add_byte_counts(c14, _mm256_or_si256(u6, r8));
        }
        const __m256i sums[7] = {c2, c4, c6, c8, c10, c12, c14};
        for (uint32_t i = 0; i < 7; ++i) store_lane_counts(sums[i], add, counts + (((2 * i + 2) << 12) | base));
    }
    {
        // Letters 5 with A (1 to 15, odd).
        __m256i c1 = _mm256_setzero_si256(), c3 = c1, c5 = c1, c7 = c1, c9 = c1, c11 = c1, c13 = c1, c15 = c1;
        for (size_t off = 0; off < end; off += 16) {
            const __m256i r1 = load(row_1, off);
            const __m256i r2 = load(row_2, off);
            const __m256i r4 = load(row_4, off);
            const __m256i r8 = load(row_8, off);
            const __m256i u3 = _mm256_or_si256(r1, r2);
            const __m256i u5 = _mm256_or_si256(r1, r4);
            const __m256i u7 = _mm256_or_si256(u3, r4);
            const __m256i u9 = _mm256_or_si256(r1, r8);
            c1 = add_byte_counts(c1, r1);
            c3 = add_byte_counts(c3, u3);
            c5 = add_byte_counts(c5, u5);
            c7 = add_byte_counts(c7, u7);
            c9 = add_byte_counts(c9, u9);
            c11 = add_byte_counts(c11, _mm256_or_si256(u3, r8));
            c13 = add_byte_counts(c13, _mm256_or_si256(u5, r8));
            c15 = add_byte_counts(c15, _mm256_or_si256(u7, r8));
        }
        const __m256i sums[8] = {c1, c3, c5, c7, c9, c11, c13, c15};
        for (uint32_t i = 0; i < 8; ++i) store_lane_counts(sums[i], add, counts + (((2 * i + 1) << 12) | base));
    }
}

// The rows of one pair of letters 6 and 7, one per nucleotide of position 5: for a letter 6 of
// one nucleotide the row the closure left; for another, the rows of its nucleotides united into
// `scratch` once, for the four quarters to read, rather than again for every word and quarter.
void unite_letter_6(const uint64_t* rows, uint32_t words, uint32_t l6, uint32_t l7, uint64_t* scratch,
                    const uint64_t** united) {
    uint32_t nucleotides[4], parts = 0;
    for (uint32_t n6 = 0; n6 < 4; ++n6)
        if (l6 & (1u << n6)) nucleotides[parts++] = n6;
    const uint32_t row_words = 16 * words;
    for (uint32_t a = 0; a < 4; ++a) {
        const uint64_t* part[4];
        for (uint32_t i = 0; i < parts; ++i) part[i] = rows + tail_row_word(a, nucleotides[i], l7, 0, 0, words);
        uint64_t* out = scratch + a * row_words;
        // A fixed count of rows, so that their loads are unrolled without a branch on the count.
        switch (parts) {
            case 2: wide::unite_sets_of<Avx2Vector, 2>(out, part, row_words); break;
            case 3: wide::unite_sets_of<Avx2Vector, 3>(out, part, row_words); break;
            case 4: wide::unite_sets_of<Avx2Vector, 4>(out, part, row_words); break;
            default: united[a] = part[0]; continue;  // one nucleotide: the closed row itself
        }
        united[a] = out;
    }
}

void count_tails_avx2(const uint64_t* rows, uint32_t words, bool add, const TailPairs& pairs, uint32_t* counts) {
    alignas(64) uint64_t scratch[4 * 16 * kMaxTailWords];
    for (uint32_t l6 = 1; l6 < 16; ++l6)
        for (uint32_t l7 = 1; l7 < 16; ++l7) {
            if (!(pairs.letters_7[l6] & (1u << l7))) continue;
            const uint64_t* united[4];
            unite_letter_6(rows, words, l6, l7, scratch, united);
            const uint32_t base = (l6 << 8) | (l7 << 4);
            for (uint32_t quarter = 0; quarter < 4; ++quarter) count_four(united, words, add, base, quarter, counts);
        }
}

// close_eight_scalar with the sixteen letters 8 of a word in four vectors: the first holds the
// letters of A and T alone (empty, A, T, A or T), the others add G, C, and both.
void close_eight_avx2(uint64_t* r, const uint64_t* const* by_nucleotide, uint32_t words) {
    const __m256i has_a = _mm256_setr_epi64x(0, -1, 0, -1);
    const __m256i has_t = _mm256_setr_epi64x(0, 0, -1, -1);
    for (uint32_t w = 0; w < words; ++w, r += 16) {
        const __m256i g = _mm256_set1_epi64x(static_cast<long long>(by_nucleotide[2][w]));
        const __m256i c = _mm256_set1_epi64x(static_cast<long long>(by_nucleotide[3][w]));
        const __m256i low =
            _mm256_or_si256(_mm256_and_si256(has_a, _mm256_set1_epi64x(static_cast<long long>(by_nucleotide[0][w]))),
                            _mm256_and_si256(has_t, _mm256_set1_epi64x(static_cast<long long>(by_nucleotide[1][w]))));
        const __m256i with_g = _mm256_or_si256(low, g);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + 4), with_g);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + 8), _mm256_or_si256(low, c));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + 12), _mm256_or_si256(with_g, c));
    }
}

void close_tail_rows_avx2(const uint64_t* exact, uint32_t words, uint64_t* rows, uint32_t letters_7) {
    close_tail_rows_with(exact, words, rows, letters_7, close_eight_avx2);
}

uint32_t passing_tails_avx2(const uint32_t* positive, const uint32_t* control, const int32_t* most_control,
                            const TailPairs& pairs, uint32_t* out, int32_t* margins) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Letter 8 empty (lane 0 of the first half) never passes and has no margin.
    const __m256i counted[2] = {_mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1), _mm256_set1_epi32(-1)};
    // Per pair of letters 6 and 7, the least margin of each lane so far (both halves in one).
    __m256i least[256];
    for (__m256i& m : least) m = _mm256_set1_epi32(kNoMargin);
    uint32_t n = 0;
    for (uint32_t l5 = 1; l5 < 16; ++l5)
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            for (uint32_t l7 = 1; l7 < 16; ++l7) {
                if (!(pairs.letters_7[l6] & (1u << l7))) continue;
                __m256i& m = least[(l6 << 4) | l7];
                for (uint32_t half = 0; half < 2; ++half) {
                    const uint32_t first = (l5 << 12) | (l6 << 8) | (l7 << 4) | (8 * half);
                    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positive + first));
                    const __m256i most = _mm256_i32gather_epi32(most_control, k, 4);
                    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(control + first));
                    const __m256i pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(c, most), counted[half]);
                    const __m256i can_pass =
                        _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), most), counted[half]);
                    const __m256i fail = _mm256_andnot_si256(pass, can_pass);
                    m = _mm256_blendv_epi8(m, _mm256_min_epi32(m, _mm256_sub_epi32(c, most)), fail);
                    uint32_t bits = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
                    if (bits == 0) continue;
                    alignas(32) uint32_t raws[8];
                    _mm256_store_si256(reinterpret_cast<__m256i*>(raws),
                                       _mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(first))));
                    for (; bits; bits &= bits - 1) out[n++] = raws[__builtin_ctz(bits)];
                }
            }
    for (uint32_t l6 = 1; l6 < 16; ++l6)
        for (uint32_t l7 = 1; l7 < 16; ++l7)
            if (pairs.letters_7[l6] & (1u << l7)) {
                alignas(32) int32_t lanes[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), least[(l6 << 4) | l7]);
                int32_t m = lanes[0];
                for (const int32_t v : lanes) m = v < m ? v : m;
                margins[(l6 << 4) | l7] = m;
            }
    return n;
}

}  // namespace

const EveryTailKernels& every_tail_kernels_avx2() {
    static const EveryTailKernels kernels{close_tail_rows_avx2, count_tails_avx2, passing_tails_avx2};
    return kernels;
}

}  // namespace octamotif
