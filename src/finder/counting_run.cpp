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
// A recount goes through the touched sequences alone when they are at most this share of the set:
// it counts each affected candidate twice over them instead of once over the whole set. The set
// size and candidate count it needs besides are in CountingSetup.
constexpr double kMostTouchedShare = 0.4;
constexpr uint32_t kAffectedSampleStride = 256;  // candidates per one looked at for the estimate

// The sequences (0-based, ascending) with a window in the split data.
std::vector<int32_t> touched_sequences(const PreparedSet& split_data) {
    std::vector<uint8_t> seen(static_cast<size_t>(split_data.count) + 1, 0);
    for (const uint32_t id : split_data.sequence_ids) seen[id] = 1;
    std::vector<int32_t> touched;
    for (int32_t s = 0; s < split_data.count; ++s)
        if (seen[static_cast<size_t>(s) + 1]) touched.push_back(s);
    return touched;
}

uint64_t letters_of(const SequenceSet& set, const std::vector<int32_t>& which) {
    uint64_t letters = 0;
    for (const int32_t s : which) letters += static_cast<uint64_t>(set.lengths[s]);
    return letters;
}

}  // namespace

SequenceSet sequences_of(const SequenceSet& set, const std::vector<int32_t>& which) {
    std::vector<size_t> starts(static_cast<size_t>(set.count) + 1, 0);
    for (int32_t s = 0; s < set.count; ++s)
        starts[static_cast<size_t>(s) + 1] = starts[static_cast<size_t>(s)] + static_cast<size_t>(set.lengths[s]);
    SequenceSet part;
    part.count = static_cast<int32_t>(which.size());
    for (const int32_t s : which) {
        const size_t from = starts[static_cast<size_t>(s)], to = starts[static_cast<size_t>(s) + 1];
        part.lengths.push_back(set.lengths[s]);
        part.nucleotides.insert(part.nucleotides.end(), set.nucleotides.begin() + from, set.nucleotides.begin() + to);
        if (!set.left_out.empty())
            part.left_out.insert(part.left_out.end(), set.left_out.begin() + from, set.left_out.begin() + to);
    }
    return part;
}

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

    // Counts of the candidates before this motif are there from the second count on; then only
    // the newest motif's windows can change them, which the split data holds.
    const bool counted_before = n > 0 && counts.size() == candidates.size();
    const bool recounts_split = counted_before && n <= kMaxSplitMotifs && !whole_sequences;
    const bool rebuilt = n % kRebuildEvery == 0 || data.codes.empty() || whole_sequences;
    if (rebuilt) {
        data = PreparedSet{};
        prepare_set(ep, set, data);
    } else if (recounts_split) {
        // Masked in place, the newest motif's live windows are the split data, taken in the same
        // pass without reading the set again.
        mask_and_take_split_windows(data, set, excluded.back(), std::min(ep.prefix_length, kMaxSplitPrefix),
                                    split_data);
    } else {
        mask_motif_windows(data, excluded.back(), setup.complementary);
    }

    // Every count at once from the windows left, whichever way the data were brought up to date.
    if (suits_window_subsets(data, setup.window_subsets_above)) {
        count_through_window_subsets(counts, candidates, data, counted_before, observer);
        return;
    }
    if (!recounts_split) {
        if (counted_before) return recount_nonzero(counts, candidates, data, observer);
        std::fill(counts.begin(), counts.end(), 0);
        count_all(counts, candidates, data, observer);
        return;
    }
    ep.prefix_length = std::min(ep.prefix_length, kMaxSplitPrefix);
    // The counts are exact for the data before the newest motif, which alone took windows away
    // since: only the candidates that match one of its windows can have changed.
    ep.excluded_motifs.assign(1, excluded.back());
    if (rebuilt) {
        split_data = PreparedSet{};
        prepare_split_set(ep, set, split_data);
    }
    // Only the sequences holding one of those windows can lose a candidate: when they are few, the
    // affected candidates are counted over them alone, before and after the newest motif.
    const std::vector<int32_t> touched =
        set.count >= setup.touched_recount_from ? touched_sequences(split_data) : std::vector<int32_t>{};
    if (!touched.empty() && static_cast<double>(touched.size()) <= kMostTouchedShare * set.count &&
        estimate_affected(counts, candidates, split_data, kAffectedSampleStride) >=
            letters_of(set, touched) / std::max<uint64_t>(1, setup.touched_letters_per_candidate)) {
        const SequenceSet part = sequences_of(set, touched);
        PrepareParams part_ep = engine_params(setup, part, false);
        part_ep.excluded_motifs = excluded;
        PreparedSet after, before;
        prepare_set(part_ep, part, after);
        part_ep.excluded_motifs.pop_back();
        prepare_set(part_ep, part, before);
        recount_touched(counts, candidates, split_data, before, after, observer);
        return;
    }
    recount_affected(counts, candidates, data, split_data, observer);
}

}  // namespace octamotif
