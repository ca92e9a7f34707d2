#include "finder/counting_run.hpp"

#include <algorithm>

#include "engine/counting_runs.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kRebuildEvery = 50;                 // excluded motifs between full rebuilds of the data
constexpr size_t kMaxSplitMotifs = 70;                 // above this many excluded motifs counts are redone in full
constexpr uint32_t kMaxSplitPrefix = 5;                // prefix length of the split data
constexpr uint32_t kLargeSetSequences = 1000;          // from here on the default prefix is 6
constexpr uint32_t kSuffixThreeAbove = 500;            // above this many sequences the default suffix is 3
constexpr uint32_t kLargeFlagSets = 65535;             // above this many sequences the suffix is held to kMaxTailFlags
constexpr uint64_t kMaxTailFlags = uint64_t{1} << 26;  // tail flags per engine

}  // namespace

PrepareParams engine_params(const CountingSetup& setup, const SequenceSet& set, bool whole_sequences) {
    PrepareParams ep;
    const uint32_t n = static_cast<uint32_t>(set.count);
    ep.prefix_length =
        setup.prefix_size != 0 ? static_cast<uint32_t>(setup.prefix_size) : (n < kLargeSetSequences ? 5u : 6u);
    ep.suffix_length =
        setup.suffix_size != 0 ? static_cast<uint32_t>(setup.suffix_size) : (n > kSuffixThreeAbove ? 3u : 2u);
    // The grouping engine keeps, per worker, flags for 4^suffix tails x every sequence (a byte
    // each while sorting); beyond 16-bit set sizes the suffix is lowered so that they stay within
    // kMaxTailFlags. The counts do not depend on the suffix.
    if (n > kLargeFlagSets)
        while (ep.suffix_length > 0 && (uint64_t{1} << (2 * ep.suffix_length)) * (uint64_t{n} + 1) > kMaxTailFlags)
            --ep.suffix_length;
    ep.complementary = setup.complementary;
    ep.whole_sequences = whole_sequences;
    return ep;
}

void run_counting(const CountingSetup& setup, std::vector<uint32_t>& counts, const SequenceSet& set,
                  const std::vector<uint32_t>& candidates, PreparedSet& data, PreparedSet& split_data,
                  const std::vector<uint32_t>& excluded, bool whole_sequences) {
    JobObserver& observer = setup.observer ? *setup.observer : no_observer();
    PrepareParams ep = engine_params(setup, set, whole_sequences);
    ep.excluded_motifs = excluded;
    const size_t n = excluded.size();

    if (n % kRebuildEvery == 0 || data.codes.empty() || whole_sequences) {
        data = PreparedSet{};
        prepare_set(ep, set, data);
    } else {
        mask_motif_windows(data, excluded.back(), setup.complementary);
    }

    // Counts of the candidates before this motif are there from the second count on.
    const bool counted_before = n > 0 && counts.size() == candidates.size();
    if (n > kMaxSplitMotifs || whole_sequences || !counted_before) {
        if (counted_before) return recount_nonzero(counts, candidates, data, observer);
        std::fill(counts.begin(), counts.end(), 0);
        count_all(counts, candidates, data, observer);
        return;
    }
    ep.prefix_length = std::min(ep.prefix_length, kMaxSplitPrefix);
    // The counts are exact for the data before the newest motif, which alone took windows away
    // since: only the candidates that match one of its windows can have changed.
    ep.excluded_motifs.assign(1, excluded.back());
    split_data = PreparedSet{};
    prepare_split_set(ep, set, split_data);
    recount_affected(counts, candidates, data, split_data, observer);
}

}  // namespace octamotif
