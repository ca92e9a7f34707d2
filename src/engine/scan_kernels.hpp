// Block-scan kernels of the occurrence engines over byte flags (one byte per sequence id) and
// bit flags (one bit per id): the scalar twins here, the AVX2 and AVX-512 versions written once
// in wide_kernels.hpp; one record per instruction-set tier, chosen once at run time. No threads;
// every kernel writes only the buffers it is given.
#pragma once

#include <cstdint>

#include "base/cpu_features.hpp"
#include "engine/range_bounds.hpp"

namespace octamotif {

inline constexpr int32_t kFlagAlignment = 32;     // flag buffers: 32-byte aligned, size multiple of 32
inline constexpr uint32_t kNarrowMinRange = 100;  // ranges longer than this are narrowed

// Per-instruction-set primitives; every set gives the same results.
struct ScanKernels {
    const char* name;
    // Sets flags[ids[i]] = 1 for every window i of the ranges whose code matches the motif
    // ((code & motif) == code); it may also mark matching windows just past a range end.
    // `entries` is the length of `codes` and `ids` (the real codes plus 7 zeros).
    void (*scan_ranges)(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                        const RangeBounds* ranges, uint32_t range_count);
    // Population count of `size` bytes rounded up to a multiple of 32.
    uint32_t (*count_bits)(const uint8_t* flags, int32_t size);
    // target |= source over `size` bytes rounded up to a multiple of 32.
    void (*union_into)(uint8_t* target, const uint8_t* source, int32_t size);
    // Population count of `words` 64-bit words.
    uint32_t (*count_words)(const uint64_t* bits, uint32_t words);
    // Population count, bit 0 left out, of the union of the bit sets sets + indices[j] * words
    // for j < n (0 when n is 0); `words` is a multiple of 8.
    uint32_t (*union_count)(const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n);
    // Sorts the windows of the ranges that match `head_motif` (the head with N in its last c
    // positions) by exact tail: flags[tail index * stride + id] = 1, the tail index taken from
    // code & tail_mask (base-4 digit k = nucleotide of 4-bit group k).
    void (*precalc_scan)(uint32_t head_motif, uint32_t tail_mask, const uint32_t* codes, uint32_t entries,
                         const uint32_t* ids, const RangeBounds* ranges, uint32_t range_count, uint8_t* flags,
                         uint32_t stride);
    // Packs words * 64 flag bytes into bits (bit k set when byte k is not 0), clears the bytes and
    // returns the population count with bit 0 left out.
    uint32_t (*gather_flags)(uint8_t* flags, uint32_t words, uint64_t* bits);
    // target = the union of the bit sets sets + indices[j] * words for j < n (n >= 1); `words`
    // is a multiple of 8.
    void (*unite_sets)(uint64_t* target, const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n);
    // unite_sets, returning the population count of the union with bit 0 left out (as
    // union_count): the union is counted while it is written, not read back for it.
    uint32_t (*unite_and_count)(uint64_t* target, const uint64_t* sets, uint32_t words, const uint16_t* indices,
                                uint32_t n);
    // Whether a window of the ranges, of a live sequence (id not 0), matches the motif; reads no
    // window past a range end or past `entries`.
    bool (*has_live_match)(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids,
                           const RangeBounds* ranges, uint32_t range_count);
};

// The kernel record of each instruction-set tier (see base/cpu_features.hpp), named after it; a
// wider record is only callable when tier_supported(its tier).
const ScanKernels& kernels_for_tier(IsaTier tier);
const ScanKernels& scalar_kernels();
const ScanKernels& avx2_kernels();
const ScanKernels& avx512_kernels();
const ScanKernels& avx512_popcount_kernels();  // AVX-512 with the lane population count of VPOPCNTDQ
// The kernels of best_tier() (chosen once) and their name.
const ScanKernels& active_kernels();
const char* active_kernel_name();

// Clears the first `size` flag bytes and scans every range of the list.
void scan_motif(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                int32_t size, const RangeBounds* ranges, uint32_t range_count,
                const ScanKernels& kernels = active_kernels());
// As above for a motif whose rest (the positions under rest_mask) is exact: a range longer than
// 100 codes whose codes share one prefix pattern is first narrowed to the codes whose rest
// equals the motif's rest (binary search).
void scan_motif_narrowed(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                         int32_t size, const RangeBounds* ranges, uint32_t range_count, uint32_t rest_mask,
                         const ScanKernels& kernels = active_kernels());
// Narrowing of one range for the rest s = motif & rest_mask; returns the range to scan
// (possibly empty, possibly the whole range when it spans several prefix patterns).
RangeBounds narrow_range(const uint32_t* codes, RangeBounds range, uint32_t motif, uint32_t rest_mask);

uint32_t count_bits(const uint8_t* flags, int32_t size);
void union_into(uint8_t* target, const uint8_t* source, int32_t size);
// True when x has exactly k set bits; for k <= 0 only when x == 0 and k == 0.
bool is_n_bits_set(uint32_t x, int32_t k);

// Index of an exact tail among the 4^c exact c-mers: base-4 digit k is the nucleotide number of
// 4-bit group k. `tail` holds one nucleotide bit per group (zero groups give digit 0).
inline uint32_t exact_tail_index(uint32_t tail) {
    uint32_t y = ((tail >> 1) & 0x77777777u) - ((tail >> 3) & 0x11111111u);  // mask 1,2,4,8 -> 0,1,2,3
    y = (y | (y >> 2)) & 0x0F0F0F0Fu;
    y = (y | (y >> 4)) & 0x00FF00FFu;
    return (y | (y >> 8)) & 0x0000FFFFu;
}

// Entry functions of the wide kernel files (built with their own instruction-set flags): each
// fills the kernel functions of the record with its own.
void load_avx2_kernels(ScanKernels& kernels);
void load_avx512_kernels(ScanKernels& kernels, bool lane_popcount);

}  // namespace octamotif
