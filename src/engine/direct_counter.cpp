/*
 * Finds how many sequences hold a motif, or whether any does, by splitting its code into prefix
 * and rest. The prefix selects ranges of window codes, scanning them sets flags by sequence id,
 * and the flags are summed. The cached ranges and scratch space change between calls, so calls on
 * one engine must not overlap.
 */
#include "engine/direct_counter.hpp"

#include <cstring>

namespace octamotif {

int32_t aligned_results_size(int32_t count) {
    const int32_t bytes = count + 1;
    return (bytes + kFlagAlignment - 1) / kFlagAlignment * kFlagAlignment;
}

std::shared_ptr<AlignedResults> make_aligned_results(int32_t size) {
    auto results = std::make_shared<AlignedResults>();
    results->size = size;
    // The spare bytes let the start move up to the boundary and still leave size usable bytes.
    results->storage = std::make_unique<uint8_t[]>(static_cast<size_t>(size) + kFlagAlignment);  // zeroed
    const auto address = reinterpret_cast<uintptr_t>(results->storage.get());
    const uintptr_t aligned = (address + kFlagAlignment - 1) / kFlagAlignment * kFlagAlignment;
    results->data = results->storage.get() + (aligned - address);
    return results;
}

// Both vectors and the table are kept by reference and must outlive the engine. The prefix length
// must be 1 to 8, as 0 would shift by 32 bits; 5 gives shift 12 and mask 0xFFFFF000.
DirectCounter::DirectCounter(const std::vector<uint32_t>& window_codes, const std::vector<uint32_t>& window_ids,
                             int32_t count, const BoundsTable& table, uint32_t prefix_length,
                             const ScanKernels& kernels)
    : codes(window_codes),
      sequence_ids(window_ids),
      bounds_by_mask(table),
      prefix_mask(0xFFFFFFFFu << (4 * (8 - prefix_length))),
      prefix_shift(4 * (8 - prefix_length)),
      prefix(static_cast<int32_t>(prefix_length)),
      results(make_aligned_results(aligned_results_size(count))),
      kernels_(kernels),
      scratch_(table.scratch_size()) {}

std::span<const RangeBounds> DirectCounter::pattern_ranges(uint32_t pattern) {
    if (pattern != cached_pattern_) {
        cached_ranges_ = bounds_by_mask.ranges(pattern, scratch_.data());
        cached_pattern_ = pattern;
    }
    return cached_ranges_;
}

uint32_t DirectCounter::count_motif(uint32_t motif) { return count_motif(motif, *results); }

uint32_t DirectCounter::count_motif(uint32_t motif, AlignedResults& buffer) {
    const uint32_t rest_mask = ~prefix_mask;
    const auto ranges = pattern_ranges((motif & prefix_mask) >> prefix_shift);
    const auto entries = static_cast<uint32_t>(codes.size());
    if (is_n_bits_set(motif & rest_mask, 8 - prefix))
        scan_motif_narrowed(motif, codes.data(), entries, sequence_ids.data(), buffer.data, buffer.size, ranges.data(),
                            static_cast<uint32_t>(ranges.size()), rest_mask, kernels_);
    else
        scan_motif(motif, codes.data(), entries, sequence_ids.data(), buffer.data, buffer.size, ranges.data(),
                   static_cast<uint32_t>(ranges.size()), kernels_);
    // Byte 0 is summed with the rest and then taken off: flags 1, 0, 1, 1 give 3 - 1 = 2
    // sequences.
    return kernels_.count_bits(buffer.data, buffer.size) - buffer.data[0];
}

bool DirectCounter::has_occurrence(uint32_t motif) {
    const uint32_t rest_mask = ~prefix_mask;
    const bool narrow = is_n_bits_set(motif & rest_mask, 8 - prefix);
    const auto entries = static_cast<uint32_t>(codes.size());
    for (RangeBounds range : pattern_ranges((motif & prefix_mask) >> prefix_shift)) {
        // Narrows a copy, so the cached ranges stay whole for the next motif with this prefix.
        if (narrow) range = narrow_range(codes.data(), range, motif, rest_mask);
        if (kernels_.has_live_match(motif, codes.data(), entries, sequence_ids.data(), &range, 1)) return true;
    }
    return false;
}

}  // namespace octamotif
