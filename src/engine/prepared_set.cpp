/*
 * Turns a sequence set into sorted window codes with their sequence ids, and indexes the codes by
 * leading nucleotides. The table is built level by level, searching each word inside the range of
 * the word one nucleotide shorter; degenerate patterns are expanded from those levels on request.
 * Masking zeroes ids and leaves codes and table alone, so ranges stay valid while windows die. The
 * split variant also collects the windows it masks and indexes them as a set of their own.
 */
#include "engine/prepared_set.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>

#include "base/large_buffer.hpp"
#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "codes/conversions.hpp"
#include "engine/counting_summary.hpp"
#include "engine/window_codes.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kAllN = 0xFu;  // a position that allows every nucleotide

// Live windows of each sequence on one strand before anything is masked: its length less 7.
std::vector<int32_t> starting_window_counts(const SequenceSet& set) {
    std::vector<int32_t> counts(static_cast<size_t>(std::max(set.count, 0)));
    // A window is 8 nucleotides long, so a length of 20 gives 13 starting positions.
    for (int32_t s = 0; s < set.count; ++s) counts[static_cast<size_t>(s)] = set.lengths[static_cast<size_t>(s)] - 7;
    return counts;
}

// Masks the windows of [begin, end) that match `motif`, appending the codes and sequence ids of
// those that were live to `codes` and `ids` when they are given.
void mask_windows_of(PreparedSet& data, uint32_t motif, bool complementary, uint32_t begin, uint32_t end,
                     std::vector<uint32_t>* codes, std::vector<uint32_t>* ids) {
    for (uint32_t i = begin; i < end; ++i) {
        if (!window_matches_motif(data.codes[i], motif, complementary)) continue;
        // Zero means a trailing entry or a window masked earlier; skipping it keeps one window
        // from lowering its sequence's count twice.
        const uint32_t id = data.sequence_ids[i];
        data.sequence_ids[i] = 0;
        if (id == 0) continue;
        // Chunks running at the same time can hold windows of one sequence, so the decrement is
        // atomic; the id entries need no such care because each lies in one chunk.
        std::atomic_ref<int32_t>(data.window_counts[id - 1]).fetch_sub(1);
        if (codes) {
            codes->push_back(data.codes[i]);
            ids->push_back(id);
        }
    }
}

void prepare(const PrepareParams& params, const SequenceSet& set, PreparedSet& data, bool exclude) {
    check_engine_lengths(params.prefix_length, params.suffix_length);
    check_sequence_limit(set.count);
    check_window_limit(set);
    Timer timer("prepare_sequences_data");
    std::vector<uint32_t> codes, ids;
    sorted_window_codes(set.nucleotides, set.count, set.lengths, params.complementary, params.excluded_motifs, exclude,
                        params.whole_sequences, codes, ids, set.left_out);
    BoundsTable table;
    // The table holds indices, not pointers, so moving the vectors into `data` afterwards leaves
    // it valid.
    build_bounds_table(codes, params.prefix_length, worker_count(), table);
    data.codes = std::move(codes);
    data.sequence_ids = std::move(ids);
    data.bounds_by_mask = std::move(table);
    data.count = set.count;
    data.window_counts = starting_window_counts(set);
    data.complementary = params.complementary;
    data.prefix = params.prefix_length;
    data.suffix = params.suffix_length;
}

}  // namespace

void BoundsTable::reset(uint32_t prefix, uint32_t windows) {
    prefix_ = prefix;
    windows_ = windows;
    // Levels 0 to p take (4^(p+1) - 1) / 3 entries, 21 for p = 2 (1 + 4 + 16). They start as {0,
    // 0}, which reads as empty, so the builder writes only the words that have windows.
    levels_.assign(level_offset(prefix + 1), RangeBounds{0, 0});
    levels_[0] = RangeBounds{0, windows};
}

// Walks the pattern depth first, lowest nucleotide first, which puts the ranges in ascending
// order. With a prefix of 2, pattern 0x31 allows nucleotides 0 and 1, then 0, and visits words 0
// and 4. `n` counts the ranges written so far and is passed through the recursion.
uint32_t BoundsTable::expand(uint32_t pattern, uint32_t depth, uint32_t word, RangeBounds* out, uint32_t n) const {
    const uint32_t group = (pattern >> (4 * (prefix_ - 1 - depth))) & 0xFu;
    for (uint32_t nucleotide = 0; nucleotide < 4; ++nucleotide) {
        if (!(group & (1u << nucleotide))) continue;
        const uint32_t next = word * 4 + nucleotide;
        const RangeBounds r = level_range(depth + 1, next);
        if (r.begin == r.end) continue;  // no window begins with this word
        if (depth + 1 == prefix_)
            out[n++] = r;
        else
            n = expand(pattern, depth + 1, next, out, n);
    }
    return n;
}

// Splits the pattern into leading single nucleotides and a remainder. For prefix 3 and pattern
// 0x24F, exact = 2 and word = 1 * 4 + 2 = 6, so the answer is the stored entry at 5 + 6 = 11. A
// remainder with anything but N goes through expand(). A result that points into the table lasts
// only until the next reset().
std::span<const RangeBounds> BoundsTable::ranges(uint32_t pattern, RangeBounds* scratch) const {
    if (levels_.empty()) return {};
    uint32_t exact = 0, word = 0;
    bool tail_all_n = true, seen_degenerate = false;
    for (uint32_t position = 0; position < prefix_; ++position) {
        const uint32_t group = (pattern >> (4 * (prefix_ - 1 - position))) & 0xFu;
        if (group == 0) return {};
        const bool single = (group & (group - 1)) == 0;
        if (single && !seen_degenerate) {
            ++exact;
            word = word * 4 + static_cast<uint32_t>(__builtin_ctz(group));
        } else {
            seen_degenerate = true;
            if (group != kAllN) tail_all_n = false;
        }
    }
    if (tail_all_n) {  // all-N, level or exact-prefix entry: at most one stored range
        const RangeBounds* entry = &levels_[level_offset(exact) + word];
        // The all-N entry is returned even when it is empty; a word without windows gives no range
        // at all.
        if (exact > 0 && entry->begin == entry->end) return {};
        return {entry, 1};
    }
    return {scratch, expand(pattern, 0, 0, scratch, 0)};
}

std::vector<RangeBounds> BoundsTable::ranges(uint32_t pattern) const {
    std::vector<RangeBounds> scratch(scratch_size());
    const auto found = ranges(pattern, scratch.data());
    return {found.begin(), found.end()};
}

void check_engine_lengths(int64_t prefix, int64_t suffix) {
    if (prefix < kMinPrefix || prefix > kMaxPrefix)
        throw std::invalid_argument("prefix_size must be between 1 and 7, got " + std::to_string(prefix));
    if (suffix < 0 || suffix > kMaxSuffix)
        throw std::invalid_argument("suffix_size must be between 0 and 7, got " + std::to_string(suffix));
}

void check_sequence_limit(int64_t count) {
    if (count > kMaxSequences)
        throw std::invalid_argument("too many sequences: " + std::to_string(count) + " given, at most " +
                                    std::to_string(kMaxSequences) + " can be counted (sequence numbers are 32-bit)");
}

void check_window_limit(const SequenceSet& set) {
    uint64_t windows = 0;
    // Summed in 64 bits so that the total is compared before it can wrap; lengths up to 7 hold no
    // window. The limit plus the 7 trailing entries is 4294967295, the largest 32-bit value.
    for (const int32_t length : set.lengths) windows += length > 7 ? static_cast<uint64_t>(length - 7) : 0;
    if (windows > kMaxWindows)
        throw std::invalid_argument("too many windows: the set has " + std::to_string(windows) +
                                    " windows of 8 nucleotides, at most " + std::to_string(kMaxWindows) +
                                    " can be counted (window positions are 32-bit); count the set in parts");
}

namespace {

// prepare(), with an allocation failure said with the size of what was being built: the window
// codes with their sequence ids and the records they are sorted from (the bounds table is small).
void prepare_or_say_size(const PrepareParams& params, const SequenceSet& set, PreparedSet& data, bool exclude) {
    try {
        prepare(params, set, data, exclude);
    } catch (const std::bad_alloc&) {
        uint64_t windows = 0;
        for (const int32_t length : set.lengths) windows += length > 7 ? static_cast<uint64_t>(length - 7) : 0;
        if (params.complementary) windows *= 2;
        const uint64_t bytes = windows * (sizeof(WindowRecord) + 2 * sizeof(uint32_t));
        // Releases whatever `data` held before the message is put together, and leaves the caller
        // an empty set instead of a half-filled one.
        data = PreparedSet{};
        throw std::runtime_error(out_of_memory_message("the prepared window data of " + std::to_string(set.count) +
                                                           " sequences (" + std::to_string(windows) + " windows)",
                                                       bytes));
    }
}

}  // namespace

void prepare_set(const PrepareParams& params, const SequenceSet& set, PreparedSet& data) {
    prepare_or_say_size(params, set, data, true);
}

void prepare_split_set(const PrepareParams& params, const SequenceSet& set, PreparedSet& data) {
    prepare_or_say_size(params, set, data, false);
}

void build_bounds_table(const std::vector<uint32_t>& codes, uint32_t prefix, uint32_t threads, BoundsTable& bounds) {
    check_engine_lengths(prefix, 0);
    Timer timer("calc_multi_bounds");
    // The trailing zeros stand after the ascending codes and would break the binary searches, so
    // the root range ends before them.
    const uint32_t windows = static_cast<uint32_t>(codes.size() >= kTrailingZeros ? codes.size() - kTrailingZeros : 0);
    threads = std::max<uint32_t>(threads, 1);
    bounds.reset(prefix, windows);
    // Level l reads the ranges of level l - 1, so the levels run one after another; within a level
    // each word writes its own entry and needs no lock.
    for (uint32_t l = 1; l <= prefix; ++l) {
        const uint32_t limit = 1u << (2 * l);
        // The added 1 keeps the chunk above zero. With 4 threads, level 3 has 64 words in chunks
        // of 64 / 8 + 1 = 9.
        const auto chunk = static_cast<uint32_t>(static_cast<double>(limit) / (2.0 * threads) + 1.0);
        parallel_for(limit, threads, chunk, [&](uint32_t begin, uint32_t end, uint32_t) {
            for (uint32_t i = begin; i < end; ++i) {
                // Dropping the low two bits removes the last nucleotide. If the shorter word has
                // no windows, this one has none either.
                const RangeBounds parent = bounds.level_range(l - 1, i >> 2);
                if (parent.begin == parent.end) continue;
                const uint32_t code = olig_id_to_prefix_code(i, l);
                // Sets the bits below the first l positions, the low 24 for l = 2, so that `code`
                // to `top` spans the codes beginning with this word.
                const uint32_t top = code | (0xFFFFFFFFu >> (4 * l));
                const auto first = codes.begin() + parent.begin, last = codes.begin() + parent.end;
                const auto lo = std::lower_bound(first, last, code);
                const auto hi = std::upper_bound(lo, last, top);
                if (lo == hi) continue;
                bounds.level_entry(l, i) =
                    RangeBounds{static_cast<uint32_t>(lo - codes.begin()), static_cast<uint32_t>(hi - codes.begin())};
            }
        });
    }
}

void mask_motif_windows(PreparedSet& data, uint32_t motif, bool complementary) {
    const auto entries = static_cast<uint32_t>(data.codes.size());
    const uint32_t threads = worker_count();
    const uint32_t chunk = std::max<uint32_t>(1, entries / (2 * threads));
    parallel_for(entries, threads, chunk, [&](uint32_t begin, uint32_t end, uint32_t) {
        mask_windows_of(data, motif, complementary, begin, end, nullptr, nullptr);
    });
}

void mask_and_take_split_windows(PreparedSet& data, const SequenceSet& set, uint32_t motif, uint32_t split_prefix,
                                 PreparedSet& split) {
    const auto entries = static_cast<uint32_t>(data.codes.size());
    const uint32_t threads = worker_count();
    const uint32_t chunk = std::max<uint32_t>(1, entries / (2 * threads));
    // Chunks are claimed in ascending order, so joining them by number keeps the data's order.
    std::vector<std::vector<uint32_t>> codes((entries + chunk - 1) / chunk), ids(codes.size());
    parallel_for(entries, threads, chunk, [&](uint32_t begin, uint32_t end, uint32_t) {
        // Chunk starts are multiples of `chunk`, so each call fills a slot of its own without a
        // lock.
        const uint32_t c = begin / chunk;
        mask_windows_of(data, motif, data.complementary, begin, end, &codes[c], &ids[c]);
    });
    split = PreparedSet{};
    for (size_t c = 0; c < codes.size(); ++c) {
        split.codes.insert(split.codes.end(), codes[c].begin(), codes[c].end());
        split.sequence_ids.insert(split.sequence_ids.end(), ids[c].begin(), ids[c].end());
    }
    // Must come before the table is built, since build_bounds_table() takes this many entries off
    // the end.
    split.codes.resize(split.codes.size() + kTrailingZeros, 0);
    split.sequence_ids.resize(split.sequence_ids.size() + kTrailingZeros, 0);
    build_bounds_table(split.codes, split_prefix, threads, split.bounds_by_mask);
    split.complementary = data.complementary;
    split.prefix = split_prefix;
    split.suffix = data.suffix;
    split.count = data.count;
    // These count the windows of the whole sequences, not the windows taken, just as prepare()
    // fills them.
    split.window_counts = starting_window_counts(set);
}

}  // namespace octamotif
