#include "engine/sparse_counter.hpp"

#include <algorithm>

#include "engine/window_codes.hpp"

namespace octamotif {

namespace {

// Window code of the exact 8-mer numbered `word` (base 4, first position highest).
uint32_t exact_code(uint32_t word) {
    uint32_t code = 0;
    for (uint32_t k = 0; k < 8; ++k) code |= (1u << ((word >> (2 * (7 - k))) & 3u)) << (28 - 4 * k);
    return code;
}

// Hundredths of a nanosecond, from profiles of 30,000 x 200 and 100,000 x 30 jobs. The window of
// the sparse engine was raised from 150 once merging and uniting flag sets had become faster: of
// 150, 260, 400 and 600, side by side, 400 and 600 ran 100,000 x 200, 100,000 x 30 and 300,000 x
// 100 fastest (6% to 15% below 150), 400 the 100,000 x 30 job. Once a head's bound came from all
// blocks at once and its pinned sets from sets by nucleotide, 600 ran 300,000 x 100 and 100,000 x
// 200 5% and 6% faster than 400 and 100,000 x 30 even; 800 was even with 600 but on 100,000 x 200.
constexpr uint64_t kSparseWindowCost = 600, kDenseWindowCost = 100, kDenseSetCost = 15, kDenseMergeCost = 5;

uint64_t dense_cost(const HeadCosts& costs) {
    return kDenseWindowCost * costs.head_windows +
           costs.flag_words * (costs.tails * kDenseSetCost + costs.merged_sets * kDenseMergeCost);
}

}  // namespace

bool sparse_is_cheaper(const HeadCosts& costs) { return kSparseWindowCost * costs.code_windows < dense_cost(costs); }

uint64_t sparse_window_limit(const HeadCosts& costs) {
    return (dense_cost(costs) + kSparseWindowCost - 1) / kSparseWindowCost;
}

SparseCounter::SparseCounter(const PreparedSet& data, const ScanKernels& kernels)
    : kernels_(kernels),
      sequence_ids_(data.sequence_ids),
      starts_(kExactWords + 1, 0),
      seen_((static_cast<size_t>(std::max(data.count, 0)) + 1 + 63) / 64, 0) {
    // the codes are ascending up to the trailing zeros
    const size_t windows = data.codes.size() >= kTrailingZeros ? data.codes.size() - kTrailingZeros : 0;
    const auto begin = data.codes.begin(), end = data.codes.begin() + static_cast<std::ptrdiff_t>(windows);
    for (uint32_t word = 0; word < kExactWords; ++word)
        starts_[word] = static_cast<uint32_t>(std::lower_bound(begin, end, exact_code(word)) - begin);
    starts_[kExactWords] = static_cast<uint32_t>(windows);
}

template <typename Visit>
void SparseCounter::for_each_run(uint32_t motif, Visit&& visit) const {
    // positions 0 .. free - 1 are enumerated, the trailing N positions join into one run
    uint32_t free = 8;
    while (free > 0 && ((motif >> (4 * (8 - free))) & 0xFu) == 0xFu) --free;
    const uint32_t shift = 2 * (8 - free);
    uint32_t nucleotides[8][4], sizes[8];
    for (uint32_t k = 0; k < free; ++k) {
        const uint32_t group = (motif >> (28 - 4 * k)) & 0xFu;
        sizes[k] = 0;
        for (uint32_t nucleotide = 0; nucleotide < 4; ++nucleotide)
            if (group & (1u << nucleotide)) nucleotides[k][sizes[k]++] = nucleotide;
        if (sizes[k] == 0) return;  // an empty position matches nothing
    }
    // odometer over the enumerated positions, the last one fastest
    uint32_t digit[8] = {};
    while (true) {
        uint32_t word = 0;
        for (uint32_t k = 0; k < free; ++k) word = word * 4 + nucleotides[k][digit[k]];
        if (!visit(starts_[word << shift], starts_[(word + 1) << shift])) return;
        uint32_t k = free;
        while (k > 0 && ++digit[k - 1] == sizes[k - 1]) digit[--k] = 0;
        if (k == 0) return;
    }
}

uint64_t SparseCounter::window_count(uint32_t motif, uint64_t enough) const {
    uint64_t windows = 0;
    for_each_run(motif, [&](uint32_t begin, uint32_t end) {
        windows += end - begin;
        return windows < enough;
    });
    return windows;
}

uint32_t SparseCounter::count_motif(uint32_t motif) {
    runs_.clear();
    uint64_t windows = 0;
    for_each_run(motif, [&](uint32_t begin, uint32_t end) {
        if (begin == end) return true;
        runs_.push_back({begin, end});
        windows += end - begin;
        return true;
    });
    // Sequence id 0 (masked windows) sets bit 0 like any other and is taken off at the end.
    uint64_t* seen = seen_.data();
    const uint32_t* ids = sequence_ids_.data();
    const size_t words = seen_.size();
    uint32_t found = 0;
    if (windows >= words) {
        // many windows: set their bits, then count and clear the whole set
        for (const RangeBounds& run : runs_)
            for (uint32_t i = run.begin; i < run.end; ++i) seen[ids[i] >> 6] |= uint64_t{1} << (ids[i] & 63);
        found = kernels_.count_words(seen, static_cast<uint32_t>(words)) - static_cast<uint32_t>(seen[0] & 1);
        std::fill(seen_.begin(), seen_.end(), 0);
        return found;
    }
    // few windows: count the bits as they are set, and clear only the words they touched
    for (const RangeBounds& run : runs_)
        for (uint32_t i = run.begin; i < run.end; ++i) {
            const uint32_t id = ids[i];
            const uint64_t bit = uint64_t{1} << (id & 63);
            found += (seen[id >> 6] & bit) == 0 ? 1 : 0;
            seen[id >> 6] |= bit;
        }
    found -= static_cast<uint32_t>(seen[0] & 1);
    for (const RangeBounds& run : runs_)
        for (uint32_t i = run.begin; i < run.end; ++i) seen[ids[i] >> 6] = 0;
    return found;
}

}  // namespace octamotif
