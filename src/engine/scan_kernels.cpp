/*
 * Marks, in an array of flag bytes, the sequences that hold a window matching a motif, then
 * counts, unites or packs those flags. A window matches when its code has no bit outside the
 * motif, and its sequence id is the index of its flag, so masked windows fall on slot 0, which
 * stands for no sequence. The scalar functions form the base record, in which a processor tier can
 * replace entries; the active record is chosen once per process. Narrowing shortens ranges by
 * binary search before the same kernels scan them.
 */
#include "engine/scan_kernels.hpp"

#include <cstring>

namespace octamotif {

namespace {

// Lanes past the end of `codes` (only possible with a malformed range) never match.
void scan_block_scalar(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                       uint32_t off) {
    // `off` must be below `entries`, or the unsigned difference wraps and the clamp is lost; the
    // loop in scan_ranges_scalar() sees to that.
    const uint32_t lanes = entries - off < 8 ? entries - off : 8;
    for (uint32_t k = 0; k < lanes; ++k) {
        const uint32_t code = codes[off + k];
        if ((code & motif) == code) flags[ids[off + k]] = 1;
    }
}

// Flags are 0 or 1, so the population count of eight bytes is the number set. The size is rounded
// up to a multiple of 32, 33 giving 64, so the buffer must reach that far and hold zeros past
// `size`. Slot 0 is counted like the others.
uint32_t count_bits_scalar(const uint8_t* flags, int32_t size) {
    if (size <= 0) return 0;
    const size_t bytes = (static_cast<size_t>(size) + 31) / 32 * 32;
    uint32_t total = 0;
    for (size_t i = 0; i < bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, flags + i, 8);
        total += static_cast<uint32_t>(__builtin_popcountll(word));
    }
    return total;
}

// Keeps a flag that is set in either array, over the size rounded up to 32 bytes, so both buffers
// must extend that far.
void intersect_results_scalar(uint8_t* target, const uint8_t* source, int32_t size) {
    if (size <= 0) return;
    const size_t bytes = (static_cast<size_t>(size) + 31) / 32 * 32;
    for (size_t i = 0; i < bytes; ++i) target[i] |= source[i];
}

uint32_t count_words_scalar(const uint64_t* bits, uint32_t words) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < words; ++i) total += static_cast<uint32_t>(__builtin_popcountll(bits[i]));
    return total;
}

// Merges one word across the chosen sets before going to the next, so it needs no target buffer.
// Bit 0 is dropped because it gathers masked windows.
uint32_t union_count_scalar(const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n) {
    if (n == 0) return 0;
    uint32_t total = 0;
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t merged = 0;
        for (uint32_t j = 0; j < n; ++j) merged |= sets[static_cast<size_t>(indices[j]) * words + w];
        if (w == 0) merged &= ~uint64_t{1};
        total += static_cast<uint32_t>(__builtin_popcountll(merged));
    }
    return total;
}

// Each exact tail has a row of `stride` flags, and a window marks its sequence in the row of its
// own tail. The whole code is tested, so head_motif must have the tail bits set for the head alone
// to decide.
void precalc_scan_scalar(uint32_t head_motif, uint32_t tail_mask, const uint32_t* codes, uint32_t entries,
                         const uint32_t* ids, const RangeBounds* ranges, uint32_t range_count, uint8_t* flags,
                         uint32_t stride) {
    for (uint32_t r = 0; r < range_count; ++r) {
        const uint32_t e = ranges[r].end < entries ? ranges[r].end : entries;
        for (uint32_t i = ranges[r].begin; i < e; ++i) {
            const uint32_t code = codes[i];
            if ((code & head_motif) == code) flags[exact_tail_index(code & tail_mask) * stride + ids[i]] = 1;
        }
    }
}

// Packs 64 flag bytes into one word, flag 70 becoming bit 6 of word 1, and clears them for the
// next scan. Bit 0 stays in `bits` but is left out of the total.
uint32_t gather_flags_scalar(uint8_t* flags, uint32_t words, uint64_t* bits) {
    uint32_t total = 0;
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t word = 0;
        for (uint32_t k = 0; k < 64; ++k) word |= static_cast<uint64_t>(flags[w * 64 + k] != 0) << k;
        std::memset(flags + w * 64, 0, 64);
        bits[w] = word;
        total += static_cast<uint32_t>(__builtin_popcountll(w == 0 ? word & ~uint64_t{1} : word));
    }
    return total;
}

// Copying the first set saves clearing the target, but needs n to be at least 1 and a target that
// does not overlap that set.
void unite_sets_scalar(uint64_t* target, const uint64_t* sets, uint32_t words, const uint16_t* indices, uint32_t n) {
    std::memcpy(target, sets + static_cast<size_t>(indices[0]) * words, words * sizeof(uint64_t));
    for (uint32_t j = 1; j < n; ++j) {
        const uint64_t* set = sets + static_cast<size_t>(indices[j]) * words;
        for (uint32_t w = 0; w < words; ++w) target[w] |= set[w];
    }
}

uint32_t unite_and_count_scalar(uint64_t* target, const uint64_t* sets, uint32_t words, const uint16_t* indices,
                                uint32_t n) {
    unite_sets_scalar(target, sets, words, indices, n);
    return count_words_scalar(target, words) - static_cast<uint32_t>(target[0] & 1);
}

// Steps by whole blocks, so a range of 10 entries tests 16 if the array is long enough. The extra
// ones do no harm: they must match the full motif too, and trailing entries have id 0.
void scan_ranges_scalar(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                        const RangeBounds* ranges, uint32_t range_count) {
    for (uint32_t r = 0; r < range_count; ++r)
        for (uint32_t off = ranges[r].begin; off < ranges[r].end && off < entries; off += 8)
            scan_block_scalar(motif, codes, entries, ids, flags, off);
}

bool has_live_match_scalar(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids,
                           const RangeBounds* ranges, uint32_t range_count) {
    for (uint32_t r = 0; r < range_count; ++r)
        for (uint32_t i = ranges[r].begin; i < ranges[r].end && i < entries; ++i)
            if ((codes[i] & motif) == codes[i] && ids[i] != 0) return true;
    return false;
}

// The scalar record with the wide kernels of `tier` filled in.
ScanKernels make_kernels(IsaTier tier) {
    // The values follow the field order of ScanKernels. The loaders run afterwards, so an entry
    // they leave alone remains scalar.
    ScanKernels k{tier_name(tier),    scan_ranges_scalar,     count_bits_scalar,    intersect_results_scalar,
                  count_words_scalar, union_count_scalar,     precalc_scan_scalar,  gather_flags_scalar,
                  unite_sets_scalar,  unite_and_count_scalar, has_live_match_scalar};
    if (tier == IsaTier::avx2) load_avx2_kernels(k);
    if (tier == IsaTier::avx512 || tier == IsaTier::avx512_popcount)
        load_avx512_kernels(k, tier == IsaTier::avx512_popcount);
    return k;
}

}  // namespace

const ScanKernels& scalar_kernels() {
    static const ScanKernels kernels = make_kernels(IsaTier::scalar);
    return kernels;
}

const ScanKernels& avx2_kernels() {
    static const ScanKernels kernels = make_kernels(IsaTier::avx2);
    return kernels;
}

const ScanKernels& avx512_kernels() {
    static const ScanKernels kernels = make_kernels(IsaTier::avx512);
    return kernels;
}

const ScanKernels& avx512_popcount_kernels() {
    static const ScanKernels kernels = make_kernels(IsaTier::avx512_popcount);
    return kernels;
}

const ScanKernels& kernels_for_tier(IsaTier tier) {
    switch (tier) {
        case IsaTier::scalar: break;
        case IsaTier::avx2: return avx2_kernels();
        case IsaTier::avx512: return avx512_kernels();
        case IsaTier::avx512_popcount: return avx512_popcount_kernels();
    }
    return scalar_kernels();
}

const ScanKernels& active_kernels() {
    static const ScanKernels& kernels = kernels_for_tier(best_tier());
    return kernels;
}

const char* active_kernel_name() { return active_kernels().name; }

void scan_motif(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                int32_t size, const RangeBounds* ranges, uint32_t range_count, const ScanKernels& kernels) {
    if (size > 0) std::memset(flags, 0, static_cast<size_t>(size));
    kernels.scan_ranges(motif, codes, entries, ids, flags, ranges, range_count);
}

// Among codes with one prefix, those whose rest equals the motif's form a single run. This needs
// rest_mask to cover the lowest bits and the motif to have one nucleotide in each position there.
// If only entries 100 and 101 of a long range hold that rest, the result is {100, 102}; if none
// does, begin equals end.
RangeBounds narrow_range(const uint32_t* codes, RangeBounds range, uint32_t motif, uint32_t rest_mask) {
    const uint32_t b = range.begin, e = range.end;
    if (e - b <= kNarrowMinRange) return range;
    const uint32_t prefix_mask = ~rest_mask;
    // In sorted codes, equal prefixes at both ends prove that everything between shares them. A
    // range over several prefixes is returned whole, because its rests start over with each
    // prefix.
    if ((codes[b] & prefix_mask) != (codes[e - 1] & prefix_mask)) return range;
    const uint32_t s = motif & rest_mask;
    uint32_t lo = b, hi = e;
    while (lo < hi) {  // first index whose rest is >= s
        const uint32_t mid = lo + (hi - lo) / 2;
        if ((codes[mid] & rest_mask) < s)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Entries before `lo` have a smaller rest, so the second search can begin there.
    uint32_t top = lo;
    hi = e;
    while (top < hi) {  // first index whose rest is > s
        const uint32_t mid = top + (hi - top) / 2;
        if ((codes[mid] & rest_mask) <= s)
            top = mid + 1;
        else
            hi = mid;
    }
    return RangeBounds{lo, top};
}

void scan_motif_narrowed(uint32_t motif, const uint32_t* codes, uint32_t entries, const uint32_t* ids, uint8_t* flags,
                         int32_t size, const RangeBounds* ranges, uint32_t range_count, uint32_t rest_mask,
                         const ScanKernels& kernels) {
    if (size > 0) std::memset(flags, 0, static_cast<size_t>(size));
    for (uint32_t r = 0; r < range_count; ++r) {
        // Narrowing only saves work: the kernel still tests the full motif on what remains.
        const RangeBounds scan = narrow_range(codes, ranges[r], motif, rest_mask);
        if (scan.begin < scan.end) kernels.scan_ranges(motif, codes, entries, ids, flags, &scan, 1);
    }
}

uint32_t count_bits(const uint8_t* flags, int32_t size) { return active_kernels().count_bits(flags, size); }

void union_into(uint8_t* target, const uint8_t* source, int32_t size) {
    active_kernels().union_into(target, source, size);
}

bool is_n_bits_set(uint32_t x, int32_t k) {
    if (k <= 0) return x == 0 && k == 0;
    x = x - ((x >> 1) & 0x55555555u);  // population count without a library call
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    // The multiplication adds the four byte counts into the top byte; x = 0xF has become 4 by
    // here, giving 0x04040404 and so 4.
    return static_cast<int32_t>((x * 0x01010101u) >> 24) == k;
}

}  // namespace octamotif
