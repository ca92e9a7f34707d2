// The block-scan kernels of cpu_avx.hpp written once over a vector traits type V (see
// base/vector_avx2.hpp, base/vector_avx512.hpp); cpu_avx.cpp holds their scalar twins. Included
// only by the kernel files built with wider instruction sets, each instantiating it with its own
// traits (instantiations over a traits type of internal linkage have internal linkage too, so no
// copy built for one instruction set can stand in for another). No threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/scan_kernels.hpp"

namespace octamotif::wide {

// Marks flags[ids[off + k]] for the lanes k < n (n <= V::kLanes) whose code matches the motif.
template <class V>
inline void scan_block(typename V::Vec motif, const uint32_t* codes, const uint32_t* ids, uint8_t* flags, uint32_t off,
                       uint32_t n) {
    const uint32_t within = n >= V::kLanes ? V::kAllLanes : (1u << n) - 1;
    const typename V::Vec lane_codes = n >= V::kLanes ? V::load(codes + off) : V::load_lanes(codes + off, n);
    uint32_t lanes = V::equal(V::bit_and(lane_codes, motif), lane_codes, within);
    while (lanes) {
        flags[ids[off + static_cast<uint32_t>(__builtin_ctz(lanes))]] = 1;
        lanes &= lanes - 1;
    }
}

// Scans exactly the windows of each range (never past its end or past `entries`).
template <class V>
void scan_ranges(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                 const RangeBounds* ranges, uint32_t range_count) {
    const typename V::Vec m = V::splat(motif);
    for (uint32_t r = 0; r < range_count; ++r) {
        const uint32_t e = ranges[r].end < entries ? ranges[r].end : entries;
        uint32_t off = ranges[r].begin;
        for (; off + V::kLanes <= e; off += V::kLanes) scan_block<V>(m, codes, ids, flags, off, V::kLanes);
        if (off < e) scan_block<V>(m, codes, ids, flags, off, e - off);
    }
}

// Whether a window of the ranges with a live id (not 0) matches the motif: the lanes of a block
// that match are checked for their ids, the first live one ends the search.
template <class V>
bool has_live_match(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids,
                    const RangeBounds* ranges, uint32_t range_count) {
    const typename V::Vec m = V::splat(motif);
    for (uint32_t r = 0; r < range_count; ++r) {
        const uint32_t e = ranges[r].end < entries ? ranges[r].end : entries;
        for (uint32_t off = ranges[r].begin; off < e; off += V::kLanes) {
            const uint32_t n = e - off;
            const uint32_t within = n >= V::kLanes ? V::kAllLanes : (1u << n) - 1;
            const typename V::Vec lane_codes = n >= V::kLanes ? V::load(codes + off) : V::load_lanes(codes + off, n);
            for (uint32_t lanes = V::equal(V::bit_and(lane_codes, m), lane_codes, within); lanes; lanes &= lanes - 1)
                if (ids[off + static_cast<uint32_t>(__builtin_ctz(lanes))] != 0) return true;
        }
    }
    return false;
}

// Population count of `words` 64-bit words at p (any alignment).
template <class V>
inline uint64_t popcount_words(const void* p, size_t words) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    typename V::Vec total = V::zero();
    size_t w = 0;
    for (; w + V::kWords <= words; w += V::kWords) total = V::add64(total, V::popcount64(V::load(bytes + w * 8)));
    if (w < words) {
        const auto rest = static_cast<uint32_t>(words - w);
        total = V::add64(total, V::popcount64(V::load_words(reinterpret_cast<const uint64_t*>(bytes + w * 8), rest)));
    }
    return V::sum64(total);
}

template <class V>
uint32_t count_bits(const uint8_t* flags, int32_t size) {
    if (size <= 0) return 0;
    const size_t bytes = (static_cast<size_t>(size) + 31) / 32 * 32;
    return static_cast<uint32_t>(popcount_words<V>(flags, bytes / 8));
}

template <class V>
uint32_t count_words(const uint64_t* bits, uint32_t words) {
    return static_cast<uint32_t>(popcount_words<V>(bits, words));
}

template <class V>
void union_into(uint8_t* target, const uint8_t* source, int32_t size) {
    if (size <= 0) return;
    const size_t bytes = (static_cast<size_t>(size) + 31) / 32 * 32;
    size_t i = 0;
    for (; i + V::kBytes <= bytes; i += V::kBytes)
        V::store(target + i, V::bit_or(V::load(target + i), V::load(source + i)));
    if (i < bytes) {  // 32 bytes left of a wider vector
        auto* t = reinterpret_cast<uint64_t*>(target + i);
        const auto* s = reinterpret_cast<const uint64_t*>(source + i);
        const auto words = static_cast<uint32_t>((bytes - i) / 8);
        V::store_words(t, V::bit_or(V::load_words(t, words), V::load_words(s, words)), words);
    }
}

// Every bit but bit 0 of the first word, as the first vector of a set (read from constant data: a
// mask written to the stack on each call and read back as one vector stalls its load).
alignas(64) constexpr uint64_t kAllButBit0[8] = {~uint64_t{1}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0},
                                                 ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};

// The union of the N sets at `first` (one pointer each) over the vector at word w. A count of
// pieces fixed at compile time keeps the pointers in registers and unrolls the loads: the merges
// read their sets from the second-level cache, and address arithmetic per load held them back.
template <class V, uint32_t N>
inline typename V::Vec union_at(const uint64_t* const* first, uint32_t w) {
    typename V::Vec merged = V::load(first[0] + w);
    for (uint32_t j = 1; j < N; ++j) merged = V::bit_or(merged, V::load(first[j] + w));
    return merged;
}

template <class V, uint32_t N>
uint32_t union_count_of(const uint64_t* const* first, uint32_t words) {
    // bit 0 of the first word is never counted
    typename V::Vec total = V::popcount64(V::bit_and(union_at<V, N>(first, 0), V::load(kAllButBit0)));
    for (uint32_t w = V::kWords; w < words; w += V::kWords)
        total = V::add64(total, V::popcount64(union_at<V, N>(first, w)));
    return static_cast<uint32_t>(V::sum64(total));
}

template <class V, uint32_t N>
void unite_sets_of(uint64_t* target, const uint64_t* const* first, uint32_t words) {
    for (uint32_t w = 0; w < words; w += V::kWords) V::store(target + w, union_at<V, N>(first, w));
}

// Pieces of one merge that the fixed-count kernels take; more go through the general loop.
inline constexpr uint32_t kMostFixedPieces = 16;

template <class V>
uint32_t union_count(const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n) {
    static_assert(V::kWords <= 8);
    if (n == 0 || words == 0) return 0;
    if (n <= kMostFixedPieces) {
        const uint64_t* first[kMostFixedPieces];
        for (uint32_t j = 0; j < n; ++j) first[j] = sets + static_cast<size_t>(indices[j]) * words;
        switch (n) {  // the piece counts of tails of up to three positions: products of 1 to 4
            case 1: return union_count_of<V, 1>(first, words);
            case 2: return union_count_of<V, 2>(first, words);
            case 3: return union_count_of<V, 3>(first, words);
            case 4: return union_count_of<V, 4>(first, words);
            case 6: return union_count_of<V, 6>(first, words);
            case 8: return union_count_of<V, 8>(first, words);
            case 9: return union_count_of<V, 9>(first, words);
            case 12: return union_count_of<V, 12>(first, words);
            case 16: return union_count_of<V, 16>(first, words);
            default: break;
        }
    }
    typename V::Vec total = V::zero();
    for (uint32_t w = 0; w < words; w += V::kWords) {
        typename V::Vec merged = V::load(sets + static_cast<size_t>(indices[0]) * words + w);
        for (uint32_t j = 1; j < n; ++j)
            merged = V::bit_or(merged, V::load(sets + static_cast<size_t>(indices[j]) * words + w));
        if (w == 0) merged = V::bit_and(merged, V::load(kAllButBit0));  // bit 0 is never counted
        total = V::add64(total, V::popcount64(merged));
    }
    return static_cast<uint32_t>(V::sum64(total));
}

// exact_tail_index of every lane.
template <class V>
inline typename V::Vec tail_indices(typename V::Vec tail) {
    typename V::Vec y = V::sub32(V::bit_and(V::template shift_right32<1>(tail), V::splat(0x77777777u)),
                                 V::bit_and(V::template shift_right32<3>(tail), V::splat(0x11111111u)));
    y = V::bit_and(V::bit_or(y, V::template shift_right32<2>(y)), V::splat(0x0F0F0F0Fu));
    y = V::bit_and(V::bit_or(y, V::template shift_right32<4>(y)), V::splat(0x00FF00FFu));
    return V::bit_and(V::bit_or(y, V::template shift_right32<8>(y)), V::splat(0x0000FFFFu));
}

// precalc_scan of the lanes k < n (n <= V::kLanes) of the block at off.
template <class V>
inline void precalc_block(typename V::Vec head, typename V::Vec tail, typename V::Vec stride, const uint32_t* codes,
                          const uint32_t* ids, uint8_t* flags, uint32_t off, uint32_t n) {
    const bool full = n >= V::kLanes;
    const uint32_t within = full ? V::kAllLanes : (1u << n) - 1;
    const typename V::Vec lane_codes = full ? V::load(codes + off) : V::load_lanes(codes + off, n);
    uint32_t lanes = V::equal(V::bit_and(lane_codes, head), lane_codes, within);
    if (!lanes) return;
    const typename V::Vec id = full ? V::load(ids + off) : V::load_lanes(ids + off, n);
    alignas(64) uint32_t where[V::kLanes];
    V::store(where, V::add32(V::mul32(tail_indices<V>(V::bit_and(lane_codes, tail)), stride), id));
    while (lanes) {
        flags[where[__builtin_ctz(lanes)]] = 1;
        lanes &= lanes - 1;
    }
}

template <class V>
void precalc_scan(uint32_t head_motif, uint32_t tail_mask, const uint32_t* codes, uint32_t entries, const uint32_t* ids,
                  const RangeBounds* ranges, uint32_t range_count, uint8_t* flags, uint32_t stride) {
    const typename V::Vec head = V::splat(head_motif), tail = V::splat(tail_mask), step = V::splat(stride);
    for (uint32_t r = 0; r < range_count; ++r) {
        const uint32_t e = ranges[r].end < entries ? ranges[r].end : entries;
        uint32_t off = ranges[r].begin;
        for (; off + V::kLanes <= e; off += V::kLanes)
            precalc_block<V>(head, tail, step, codes, ids, flags, off, V::kLanes);
        if (off < e) precalc_block<V>(head, tail, step, codes, ids, flags, off, e - off);
    }
}

template <class V>
uint32_t gather_flags(uint8_t* flags, uint32_t words, uint64_t* bits) {
    uint64_t total = 0;
    for (uint32_t w = 0; w < words; ++w) {
        uint8_t* block = flags + static_cast<size_t>(w) * 64;
        const uint64_t word = V::nonzero_bytes64(block);
        for (uint32_t k = 0; k < 64; k += V::kBytes) V::store(block + k, V::zero());
        bits[w] = word;
        total += static_cast<uint64_t>(__builtin_popcountll(w == 0 ? word & ~uint64_t{1} : word));
    }
    return static_cast<uint32_t>(total);
}

// For n of 1 to 4, calls fixed(std::integral_constant<uint32_t, n>{}, first) with the first
// words of the sets sets + indices[j] * words, j < n, and returns true; false for any other n.
template <class Fixed>
bool with_one_to_four_sets(const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n, Fixed fixed) {
    if (n < 1 || n > 4) return false;
    const uint64_t* first[4];
    for (uint32_t j = 0; j < n; ++j) first[j] = sets + static_cast<size_t>(indices[j]) * words;
    switch (n) {
        case 1: fixed(std::integral_constant<uint32_t, 1>{}, first); break;
        case 2: fixed(std::integral_constant<uint32_t, 2>{}, first); break;
        case 3: fixed(std::integral_constant<uint32_t, 3>{}, first); break;
        default: fixed(std::integral_constant<uint32_t, 4>{}, first); break;
    }
    return true;
}

template <class V>
void unite_sets(uint64_t* target, const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n) {
    static_assert(V::kWords <= 8);
    // The nucleotides of one letter, or the arrays of a head's last two letters.
    if (with_one_to_four_sets(sets, words, indices, n, [&](auto pieces, const uint64_t* const* first) {
            unite_sets_of<V, decltype(pieces)::value>(target, first, words);
        }))
        return;
    for (uint32_t w = 0; w < words; w += V::kWords) {
        typename V::Vec merged = V::load(sets + static_cast<size_t>(indices[0]) * words + w);
        for (uint32_t j = 1; j < n; ++j)
            merged = V::bit_or(merged, V::load(sets + static_cast<size_t>(indices[j]) * words + w));
        V::store(target + w, merged);
    }
}

template <class V, uint32_t N>
uint32_t unite_and_count_of(uint64_t* target, const uint64_t* const* first, uint32_t words) {
    typename V::Vec merged = union_at<V, N>(first, 0);
    V::store(target, merged);
    // bit 0 of the first word is never counted
    typename V::Vec total = V::popcount64(V::bit_and(merged, V::load(kAllButBit0)));
    for (uint32_t w = V::kWords; w < words; w += V::kWords) {
        merged = union_at<V, N>(first, w);
        V::store(target + w, merged);
        total = V::add64(total, V::popcount64(merged));
    }
    return static_cast<uint32_t>(V::sum64(total));
}

template <class V>
uint32_t unite_and_count(uint64_t* target, const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n) {
    static_assert(V::kWords <= 8);
    // The arrays of a head's last two letters.
    uint32_t count = 0;
    if (with_one_to_four_sets(sets, words, indices, n, [&](auto pieces, const uint64_t* const* first) {
            count = unite_and_count_of<V, decltype(pieces)::value>(target, first, words);
        }))
        return count;
    unite_sets<V>(target, sets, words, indices, n);
    return static_cast<uint32_t>(popcount_words<V>(target, words) - (target[0] & 1));
}

// Fills the kernel record with every kernel of this width.
template <class V>
void fill_kernels(ScanKernels& kernels) {
    kernels.scan_ranges = scan_ranges<V>;
    kernels.count_bits = count_bits<V>;
    kernels.union_into = union_into<V>;
    kernels.count_words = count_words<V>;
    kernels.union_count = union_count<V>;
    kernels.precalc_scan = precalc_scan<V>;
    kernels.gather_flags = gather_flags<V>;
    kernels.unite_sets = unite_sets<V>;
    kernels.unite_and_count = unite_and_count<V>;
    kernels.has_live_match = has_live_match<V>;
}

}  // namespace octamotif::wide
