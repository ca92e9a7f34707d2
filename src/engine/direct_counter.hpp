// The direct occurrence engine: counts the sequences of a prepared set that contain a motif by
// scanning the window codes of the motif's prefix pattern into one flag byte per sequence.
// One engine serves one thread; the prepared data is only read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/prepared_set.hpp"
#include "engine/scan_kernels.hpp"

namespace octamotif {

// A 32-byte aligned buffer of one flag byte per sequence id (byte 0 collects what belongs to no
// sequence and is never counted); its size is a multiple of 32 and its bytes start at zero.
struct AlignedResults {
    uint8_t* data = nullptr;
    std::unique_ptr<uint8_t[]> storage;
    int32_t size = 0;
    int32_t alignment = kFlagAlignment;
};

// count + 1 rounded up to a multiple of 32.
int32_t aligned_results_size(int32_t count);
std::shared_ptr<AlignedResults> make_aligned_results(int32_t size);

class DirectCounter {
public:
    DirectCounter(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& sequence_ids, int32_t count,
                  const BoundsTable& bounds_by_mask, uint32_t prefix, const ScanKernels& kernels = active_kernels());
    virtual ~DirectCounter() = default;
    DirectCounter(const DirectCounter&) = delete;
    DirectCounter& operator=(const DirectCounter&) = delete;

    // Number of sequences with at least one window matching the full motif code.
    uint32_t count_motif(uint32_t motif);
    // The same; `results` (of this engine's size) keeps the motif's flags.
    uint32_t count_motif(uint32_t motif, AlignedResults& results);
    // Whether any live window (sequence id not 0) matches the motif; stops at the first.
    bool has_occurrence(uint32_t motif);
    // The ranges of a prefix pattern (cached for repeated patterns).
    std::span<const RangeBounds> pattern_ranges(uint32_t pattern);
    int32_t results_size() const { return results->size; }

    const std::vector<uint32_t>& codes;
    const std::vector<uint32_t>& sequence_ids;
    const BoundsTable& bounds_by_mask;
    uint32_t prefix_mask;
    uint32_t prefix_shift;
    int32_t prefix;
    std::shared_ptr<AlignedResults> results;

private:
    const ScanKernels& kernels_;
    std::vector<RangeBounds> scratch_;
    uint32_t cached_pattern_ = 0xFFFFFFFFu;  // no pattern cached
    std::span<const RangeBounds> cached_ranges_;
};

}  // namespace octamotif
