/*
 * Counts motifs that share a head, the leading positions, from tables built once for that head. A
 * precalc pass scans the windows fitting the head and records, for each exact tail, a bitset of
 * sequence ids and its count. Later motifs with that head are answered by reading one count or by
 * merging the bitsets of the tails they allow, and others go to the plain finder. The tables hold
 * one head at a time and change during calls, so an object must not be shared between threads.
 */
#include "engine/cpu_external_calculator.hpp"

#include <algorithm>
#include <cstring>

namespace octamotif {

// A suffix of 2 gives 16 exact tails, head_mask 0xFFFFFF00 and tail_mask 0xFF. Suffix 0 is handled
// apart because its tail mask would need a shift by 32. Bitset rows cover ids 0 to count, rounded
// up to 512 bits as the vector kernels need: count 600 gives 2 blocks, or 16 words.
CpuExternalMotifFinder::CpuExternalMotifFinder(const std::vector<uint32_t>& hashes,
                                               const std::vector<uint32_t>& sequence_ids, int32_t count,
                                               const BoundsTable& bounds_by_mask, uint32_t prefix, uint32_t suffix,
                                               const ScanKernels& kernels)
    : finder(hashes, sequence_ids, count, bounds_by_mask, prefix, kernels),
      suffix_count(suffix == 0 ? 0 : 1 << (2 * suffix)),
      suffix(static_cast<int32_t>(suffix)),
      head_mask(suffix == 0 ? 0xFFFFFFFFu : 0xFFFFFFFFu << (4 * suffix)),
      tail_mask(suffix == 0 ? 0u : 0xFFFFFFFFu >> (32 - 4 * suffix)),
      kernels_(kernels),
      words_((static_cast<uint32_t>(count) + 1 + 511) / 512 * 8) {
    const auto n = static_cast<size_t>(suffix_count);
    suffix_hashes.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t code = 0;
        // Each two-bit digit of the index becomes a one-hot nibble: index 9 has digits 1 and 2 and
        // gives 0x42.
        for (uint32_t k = 0; k < suffix; ++k) code |= (1u << ((i >> (2 * k)) & 3u)) << (4 * k);
        suffix_hashes[i] = code;
        suffix_index.emplace(code, i);
    }
    precalc_hashes.assign(n, 0);
    precalc_counts.assign(n, 0);
    suffix_bits_.assign(n * words_, 0);
    work_bits_.assign(words_, 0);
    touched_.assign(n, 0);
    allowed_.resize(n);
}

void CpuExternalMotifFinder::precalc(uint32_t head) {
    const auto n = static_cast<uint32_t>(suffix_count);
    // Rows without a hit in the last pass are still zero, so clearing the touched ones is enough.
    for (uint32_t i = 0; i < n; ++i)
        if (touched_[i]) {
            std::memset(&suffix_bits_[static_cast<size_t>(i) * words_], 0, words_ * sizeof(uint64_t));
            touched_[i] = 0;
        }
    precalc_head = head;
    const uint32_t head_motif = head | tail_mask;  // the head with N in every tail position
    const auto ranges = finder.pattern_ranges((head_motif & finder.prefix_mask) >> finder.prefix_shift);
    const uint32_t* hashes = finder.hashes.data();
    const uint32_t* ids = finder.sequence_ids.data();
    uint64_t* bits = suffix_bits_.data();
    uint8_t* touched = touched_.data();
    const uint32_t words = words_, tail = tail_mask;
    for (const RangeBounds& range : ranges) {
        for (uint32_t i = range.begin; i < range.end; ++i) {
            const uint32_t code = hashes[i];
            if ((code & head_motif) != code) continue;
            const uint32_t t = exact_tail_index(code & tail);
            const uint32_t id = ids[i];
            // Id 130 goes to word 2, bit 2. Several windows of one sequence set the same bit, so
            // the sequence counts once.
            bits[static_cast<size_t>(t) * words + (id >> 6)] |= uint64_t{1} << (id & 63);
            touched[t] = 1;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        precalc_hashes[i] = head | suffix_hashes[i];
        const uint64_t* set = &suffix_bits_[static_cast<size_t>(i) * words_];
        // Bit 0 belongs to id 0, which is not counted as a sequence.
        precalc_counts[i] = touched_[i] ? kernels_.count_words(set, words_) - static_cast<uint32_t>(set[0] & 1) : 0;
    }
}

// Requires the tables to hold this motif's head, as both callers ensure. It merges bitsets rather
// than adding counts, because a sequence that contains two of the allowed tails must count once.
uint32_t CpuExternalMotifFinder::occurrence_by_precalc(uint32_t motif) {
    if (suffix == 0) return finder.get_motif_occurrences(motif);
    // exact tails allowed by the motif's tail, expanded one position at a time
    uint32_t n = 1;
    allowed_[0] = 0;
    for (int32_t k = 0; k < suffix; ++k) {
        // For tail 0x35 the first group 0101 allows digits 0 and 2, giving {0, 2}; the second,
        // 0011, allows 0 and 1 and extends this to {0, 2, 4, 6}. An empty group makes n zero, and
        // the result is then 0.
        const uint32_t group = (motif >> (4 * k)) & 0xFu;
        uint32_t nucleotides[4], m = 0;
        for (uint32_t nucleotide = 0; nucleotide < 4; ++nucleotide)
            if (group & (1u << nucleotide)) nucleotides[m++] = nucleotide;
        // block 0 is the source of every copy, so it is rewritten last
        for (uint32_t b = m; b-- > 0;)
            for (uint32_t j = 0; j < n; ++j) allowed_[b * n + j] = allowed_[j] | (nucleotides[b] << (2 * k));
        n *= m;
    }
    bool merged = false;
    uint64_t* work = work_bits_.data();
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t t = allowed_[j];
        if (precalc_counts[t] == 0) continue;
        const uint64_t* set = &suffix_bits_[static_cast<size_t>(t) * words_];
        // The first set is copied over whatever the last call left in the work buffer, so no
        // clearing is needed.
        if (!merged) {
            std::memcpy(work, set, words_ * sizeof(uint64_t));
            merged = true;
        } else {
            for (uint32_t w = 0; w < words_; ++w) work[w] |= set[w];
        }
    }
    if (!merged) return 0;
    return kernels_.count_words(work, words_) - static_cast<uint32_t>(work[0] & 1);
}

uint32_t CpuExternalMotifFinder::get_motif_occurrences(uint32_t motif) {
    if (suffix == 0) return finder.get_motif_occurrences(motif);
    const uint32_t tail = motif & tail_mask;
    // A tail with no bits beyond those of the first exact tail triggers the tables for its head.
    // This form therefore depends on call order: such a motif must come before the others of its
    // head, or they take the slower finder.
    if ((tail & suffix_hashes[0]) == tail) precalc(motif & head_mask);
    if (precalc_head != 0 && (motif & head_mask) == precalc_head) {
        if (is_n_bits_set(tail, suffix)) return precalc_counts[exact_tail_index(tail)];
        return occurrence_by_precalc(motif);
    }
    return finder.get_motif_occurrences(motif);
}

// Here the caller's hint replaces the dependence on tail order. A head not yet in the tables is
// precalculated only if another motif with it follows; a lone one is cheaper to count directly.
// Both paths count the same thing, so a wrong hint costs time, not correctness.
uint32_t CpuExternalMotifFinder::get_motif_occurrences(uint32_t motif, bool group_continues) {
    if (suffix == 0) return finder.get_motif_occurrences(motif);
    const uint32_t head = motif & head_mask;
    if (head != precalc_head) {
        if (!group_continues) return finder.get_motif_occurrences(motif);
        precalc(head);
    }
    const uint32_t tail = motif & tail_mask;
    if (is_n_bits_set(tail, suffix)) return precalc_counts[exact_tail_index(tail)];
    return occurrence_by_precalc(motif);
}

}  // namespace octamotif
