/*
 * Checks an engine that counts in how many sequences an 8-position degenerate motif occurs, mostly
 * by comparing its fast paths with slow, plain references on inputs drawn from fixed seeds.
 * Sequences become window codes of four bits per position, sorted and followed by seven zero
 * entries; a bounds table maps a motif's prefix to index ranges in them; the counters then test
 * the windows of those ranges and count distinct sequence ids. Ids start at 1, and 0 marks a
 * masked window or padding, so it must not reach a count. Preparation comes before counting, and
 * the counters work on the arrays of the prepared set. The tests go from window codes through the
 * table and the scan kernels to full and partial counting runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cpu_features.hpp"
#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "candidates/generation_kernel.hpp"
#include "codes/conversions.hpp"
#include "engine/counting_runs.hpp"
#include "engine/counting_summary.hpp"
#include "engine/direct_counter.hpp"
#include "engine/grouped_counter.hpp"
#include "engine/prepared_set.hpp"
#include "engine/scan_kernels.hpp"
#include "engine/window_codes.hpp"
#include "input/fasta_reader.hpp"
#include "support/brute_force.hpp"
#include "support/recording_observer.hpp"
#include "support/sets.hpp"
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

uint32_t code(const char* text) { return string_to_code(text); }

// The defaults exclude nothing. With a non-empty list, `whole` decides whether one matching window
// removes just itself or the entire sequence it lies in.
PrepareParams make_params(uint32_t prefix, uint32_t suffix, bool complementary, std::vector<uint32_t> excluded = {},
                          bool whole = false) {
    PrepareParams params;
    params.prefix_length = prefix;
    params.suffix_length = suffix;
    params.complementary = complementary;
    params.excluded_motifs = std::move(excluded);
    params.whole_sequences = whole;
    return params;
}

std::vector<const ScanKernels*> available_kernels() {
    std::vector<const ScanKernels*> kernels;
    // Tiers this CPU lacks are left out, since calling their kernels would execute instructions it
    // cannot run. The pointers refer to the records that kernels_for_tier hands out; the caller
    // owns nothing.
    for (IsaTier tier : kAllTiers)
        if (tier_supported(tier)) kernels.push_back(&kernels_for_tier(tier));
    return kernels;
}

// ---- random inputs ------------------------------------------------------------------------

// A full motif: a window of the set (or a random exact word) with some positions widened.
uint32_t random_motif(std::mt19937& rng, const std::vector<std::vector<uint32_t>>& windows, double widen) {
    // Half-built words are shifted up four bits per position, so the first of the eight positions
    // drawn ends in the highest four bits.
    uint32_t base = 0;
    std::vector<uint32_t> pool;
    for (const auto& seq : windows) pool.insert(pool.end(), seq.begin(), seq.end());
    // About three motifs in four start from a word that occurs, because a random 8-mer would
    // seldom occur in small sets and most counts would be 0. The emptiness test must come first:
    // it keeps the modulo from dividing by zero.
    if (!pool.empty() && rng() % 4 != 0)
        base = pool[rng() % pool.size()];
    else
        for (int k = 0; k < 8; ++k) base = (base << 4) | (1u << (rng() % 4));
    // Turning a third of the words around yields motifs whose occurrences lie on the opposite
    // strand of the word they were taken from.
    if (rng() % 3 == 0) base = reverse_complement(base);
    std::uniform_real_distribution<double> u(0, 1);
    // Widening only adds bits with OR. The original letter stays allowed at each position, so the
    // base word still matches the motif and no position can become zero. A draw of 0 leaves the
    // position as it was.
    for (int k = 0; k < 8; ++k)
        if (u(rng) < widen) base |= (rng() % 16) << (4 * k);
    return base;
}

// Ascending candidates with gaps: groups sharing a 5-position head (with and without their
// all-A member), degenerate and exact tails, plus scattered motifs.
std::vector<uint32_t> random_candidates(std::mt19937& rng, const std::vector<std::vector<uint32_t>>& windows) {
    std::set<uint32_t> unique;
    for (int g = 0; g < 12; ++g) {
        // The mask keeps the first five positions, 20 bits, and clears the three tail positions
        // that are filled in below.
        const uint32_t head = random_motif(rng, windows, 0.3) & 0xFFFFF000u;
        if (rng() % 2) unique.insert(head | 0x111u);  // the all-A member
        for (int t = 0; t < 12; ++t) {
            uint32_t tail = 0;
            // Each tail position is, one time in three, a set of 1 to 15 (never the empty 0), and
            // otherwise a single letter.
            for (int k = 0; k < 3; ++k) tail = (tail << 4) | (rng() % 3 == 0 ? 1 + rng() % 15 : 1u << (rng() % 4));
            unique.insert(head | tail);
        }
        // The tail NNN is the widest member of the group: its count covers the union of all 64
        // exact tails.
        unique.insert(head | 0xFFFu);
        for (int v = 0; v < 3; ++v) {  // heads that differ only in their last position
            // Keeps four positions of the head and redraws the fifth, again from 1 to 15 so that
            // it is never empty. The siblings sort close to each other, which makes a grouped
            // counter change its head often between neighbours.
            const uint32_t sibling = (head & 0xFFFF0000u) | ((1 + rng() % 15) << 12);
            if (rng() % 2) unique.insert(sibling | 0x111u);
            for (int t = 0; t < 4; ++t)
                unique.insert(sibling | (1 + rng() % 15) << 8 | (1 + rng() % 15) << 4 | (1u << (rng() % 4)));
        }
    }
    // a head that contains the previous group's head (AAAAW.. after AAAAA..)
    unique.insert(code("AAAAAAAA"));
    unique.insert(code("AAAAACGT"));
    unique.insert(code("AAAAWAAA"));
    unique.insert(code("AAAAWCNT"));
    // Even rounds add unwidened exact words, odd rounds widen about a quarter of the positions.
    for (int i = 0; i < 60; ++i) unique.insert(random_motif(rng, windows, i % 2 ? 0.25 : 0.0));
    // The std::set has already sorted the motifs and dropped duplicates, so the vector is strictly
    // ascending, as neighbour comparisons and binary searches over candidates need.
    return {unique.begin(), unique.end()};
}

// Masks in place what the finder masks for one new motif: windows that match it get sequence id
// 0 and their sequence one live window less.
void mask_like_finder(PreparedSet& data, uint32_t motif, bool complementary) {
    for (size_t i = 0; i < data.codes.size(); ++i)
        if (window_matches_motif(data.codes[i], motif, complementary)) {
            // The id has to be read before it is overwritten. An entry with id 0 is either padding
            // or already masked, so skipping it keeps a window that matches two successive motifs
            // from lowering the count twice. Id 1 belongs to window_counts[0].
            if (data.sequence_ids[i] != 0) --data.window_counts[data.sequence_ids[i] - 1];
            data.sequence_ids[i] = 0;
        }
}

// ---- plain table construction, the reference of the fast one ------------------------------

using PlainTable = std::vector<std::vector<RangeBounds>>;

// Exact-word ranges by linear scan: level entries of words of l nucleotides.
RangeBounds plain_word_range(const std::vector<uint32_t>& codes, uint32_t windows, uint32_t prefix_code, uint32_t l) {
    // Keeps the top l positions: for l = 2 the shift is 24 and the mask 0xFF000000. l = 0 is
    // handled apart because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t mask = l == 0 ? 0 : 0xFFFFFFFFu << (32 - 4 * l);
    // `windows` stands for "not found yet". The codes are sorted, so words with the same prefix
    // are adjacent, and the first and last hit enclose the matching windows and no others.
    uint32_t first = windows, last = windows;
    for (uint32_t i = 0; i < windows; ++i)
        if ((codes[i] & mask) == prefix_code) {
            if (first == windows) first = i;
            last = i + 1;
        }
    // A word that does not occur gives {0, 0}, which callers recognise by begin == end.
    return first == windows ? RangeBounds{0, 0} : RangeBounds{first, last};
}

struct PlainBounds {
    uint32_t prefix;
    std::unordered_map<uint32_t, RangeBounds> single;  // by pattern: all-N, level and exact entries
    std::vector<uint32_t> exact_codes;                 // the exact p-mers, ascending
    std::vector<RangeBounds> exact_ranges;             // their entries ({0, 0}: no range)
};

PlainBounds plain_level_pass(const std::vector<uint32_t>& codes, uint32_t prefix) {
    PlainBounds plain{prefix, {}, {}, {}};
    const uint32_t windows = static_cast<uint32_t>(codes.size() - 7), shift = 32 - 4 * prefix;
    // The highest pattern has all bits set, N at every prefix position, and spans all windows. It
    // is stored even when there are none, as the range {0, 0}. The subtraction of 7 above removes
    // the padding entries.
    plain.single[number_of_codes(prefix) - 1] = RangeBounds{0, windows};
    for (uint32_t l = 1; l <= prefix; ++l)
        for (uint32_t i = 0; i < (1u << (2 * l)); ++i) {
            const uint32_t prefix_code = olig_id_to_prefix_code(i, l);
            const RangeBounds r = plain_word_range(codes, windows, prefix_code, l);
            // The positions after the word are filled with N before the shift. With prefix 2 and
            // the word A, 0x10000000 becomes 0x1FFFFFFF and then the pattern 0x1F, which is AN. At
            // l = prefix nothing is filled within the prefix and the key is the exact word. Words
            // that do not occur get no key, which plain_entry relies on.
            if (r.begin != r.end) plain.single[(prefix_code | (0xFFFFFFFFu >> (4 * l))) >> shift] = r;
        }
    for (uint32_t i = 0; i < (1u << (2 * prefix)); ++i) {
        uint32_t x = 0;
        // Each pair of bits of i selects one of the four letter bits of a position. For prefix 2,
        // i = 6 has the pairs 01 and 10, which give 2 and 4, so x = 0x24. A larger pair gives a
        // larger nibble, hence x grows with i.
        for (uint32_t j = 0; j < prefix; ++j) x |= 1u << (4 * j + ((i >> (2 * j)) & 3u));
        plain.exact_codes.push_back(x);
        const auto found = plain.single.find(x);
        // Absent words keep a place with {0, 0} so that exact_codes and exact_ranges stay
        // parallel.
        plain.exact_ranges.push_back(found == plain.single.end() ? RangeBounds{0, 0} : found->second);
    }
    return plain;
}

// One entry as the degenerate pass of the plain construction defines it.
std::vector<RangeBounds> plain_entry(const PlainBounds& plain, uint32_t i) {
    // Converts the pattern to a left-aligned prefix code and back. A pattern that does not return
    // unchanged has no entry of its own and yields an empty list below.
    const uint32_t h = idx_to_motif_prefix_code(i, plain.prefix) >> (32 - 4 * plain.prefix);
    // All-N, level and exact patterns that were found have one stored range. Using it directly
    // matters: AN is the single range of all words with A, not a list of up to four ranges AA, AT,
    // AG and AC.
    if (const auto found = plain.single.find(h); found != plain.single.end())
        return h == i ? std::vector<RangeBounds>{found->second} : std::vector<RangeBounds>{};
    std::vector<RangeBounds> ranges;
    // The remaining patterns collect the range of each exact word they contain, where x lies
    // within h if x & h == x. The words are visited in ascending order, so the ranges ascend too;
    // adjacent ones are not joined.
    for (size_t j = 0; j < plain.exact_codes.size(); ++j) {
        const uint32_t x = plain.exact_codes[j];
        if ((x & h) == x && plain.exact_ranges[j].begin != plain.exact_ranges[j].end)
            ranges.push_back(plain.exact_ranges[j]);
    }
    return h == i ? ranges : std::vector<RangeBounds>{};
}

}  // namespace

// ===========================================================================================
// Window codes

TEST(WindowCodes, ForwardAndReverseCodes) {
    const auto set = parse_sequences({"ACGTACGT"});
    const auto forward = window_records(set.nucleotides.data(), 1, 0, false);
    const auto reverse = window_records(set.nucleotides.data(), 1, 0, true);
    ASSERT_EQ(forward.size(), 1u);
    // The letters have the bits A = 1, T = 2, G = 4 and C = 8, and the first letter takes the
    // highest nibble, so ACGT reads 1842. This also fixes the sort order used throughout: A, T, G,
    // C.
    EXPECT_EQ(forward[0].code, 0x18421842u);
    // The index passed in is zero-based, the stored id is one higher; that leaves 0 free for
    // masked windows.
    EXPECT_EQ(forward[0].sequence_id, 1u);
    EXPECT_EQ(reverse[0].code, 0x18421842u);  // its own reverse complement
    // Zero and negative window counts have to give no records. They arise from sequences shorter
    // than eight letters, whose length minus 7 is not positive.
    EXPECT_TRUE(window_records(set.nucleotides.data(), 0, 0, false).empty());
    EXPECT_TRUE(window_records(set.nucleotides.data(), -3, 0, false).empty());

    std::mt19937 rng(7);
    const auto random = random_set(rng, 5, 40);
    size_t start = 0;
    for (int32_t s = 0; s < random.count; ++s) {
        const int32_t w = random.lengths[s] - 7;
        // The third argument is the zero-based sequence index, and `start` moves by the full
        // length because the nucleotides of the sequences lie directly behind each other.
        const auto f = window_records(random.nucleotides.data() + start, w, static_cast<uint32_t>(s), false);
        const auto r = window_records(random.nucleotides.data() + start, w, static_cast<uint32_t>(s), true);
        // Reverse records come in the order of the forward windows, not in the order of the
        // opposite strand, so index i refers to the same window in both lists.
        for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(r[i].code, reverse_complement(f[i].code));
        start += static_cast<size_t>(random.lengths[s]);
    }
}

TEST(WindowCodes, ExampleSetModes) {
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT"});
    struct Case {
        const char* name;
        bool complementary;
        std::vector<uint32_t> motifs;
        bool exclude, whole;
        std::vector<std::string> codes;
        std::vector<std::multiset<uint32_t>> id_groups;  // ids per run of equal codes
    };
    // The set has three windows, hence six codes on both strands. The first sequence gives
    // AAAACCCC and AAACCCCA plus their reverse complements GGGGTTTT and TGGGGTTT; the second gives
    // GGGGTTTT and its reverse complement AAAACCCC. AAAANNNN therefore matches both sequences when
    // strands are combined, but only the first one in the forward-only case.
    const std::vector<Case> cases = {
        {"both strands, nothing excluded",
         true,
         {},
         true,
         false,
         {"AAAACCCC", "AAAACCCC", "AAACCCCA", "TGGGGTTT", "GGGGTTTT", "GGGGTTTT"},
         {{1, 2}, {1}, {1}, {1, 2}}},
        {"AAAANNNN excluded per window", true, {code("AAAANNNN")}, true, false, {"AAACCCCA", "TGGGGTTT"}, {{1}, {1}}},
        {"AAAANNNN excluded per sequence", true, {code("AAAANNNN")}, true, true, {}, {}},
        {"AAAANNNN kept per window",
         true,
         {code("AAAANNNN")},
         false,
         false,
         {"AAAACCCC", "AAAACCCC", "GGGGTTTT", "GGGGTTTT"},
         {{1, 2}, {1, 2}}},
        {"AAAANNNN kept per sequence",
         true,
         {code("AAAANNNN")},
         false,
         true,
         {"AAAACCCC", "AAAACCCC", "AAACCCCA", "TGGGGTTT", "GGGGTTTT", "GGGGTTTT"},
         {{1, 2}, {1}, {1}, {1, 2}}},
        {"empty list kept", true, {}, false, false, {}, {}},
        {"forward only", false, {code("AAAANNNN")}, true, false, {"AAACCCCA", "GGGGTTTT"}, {{1}, {2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a stale value shows that the outputs are replaced, not appended to.
        std::vector<uint32_t> codes{99}, ids{99};
        sorted_window_codes(set.nucleotides, set.count, set.lengths, c.complementary, c.motifs, c.exclude, c.whole,
                            codes, ids);
        ASSERT_EQ(codes.size(), c.codes.size() + 7);
        ASSERT_EQ(ids.size(), c.codes.size() + 7);
        for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(code_to_string(codes[i]), c.codes[i]);
        // OR-ing code and id checks in one step that both are 0 in each of the seven padding
        // entries.
        for (size_t i = c.codes.size(); i < codes.size(); ++i) EXPECT_EQ(codes[i] | ids[i], 0u);
        size_t i = 0;
        for (const auto& group : c.id_groups) {
            // The order of ids within a run of equal codes is not fixed, so each run is compared
            // as a multiset. The running index i continues from one group to the next.
            std::multiset<uint32_t> got;
            for (size_t k = 0; k < group.size(); ++k, ++i) got.insert(ids[i]);
            EXPECT_EQ(got, group);
        }
    }
}

TEST(WindowCodes, LargeSetSortedLikeComparisonSort) {
    const uint32_t seed = 314;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 60, 120);
    std::vector<uint32_t> codes, ids;
    sorted_window_codes(set.nucleotides, set.count, set.lengths, true, {}, true, false, codes, ids);
    std::vector<WindowRecord> records;
    // The reference is gathered in two calls that differ in the last argument, first the forward
    // records and then the reverse ones. The vector is appended to, so the second call must not
    // clear the first result.
    append_window_records(set.nucleotides, set.count, set.lengths, true, {}, records, true, false, false);
    append_window_records(set.nucleotides, set.count, set.lengths, true, {}, records, true, false, true);
    // Makes sure that the input is large enough to be worth sorting; a tiny set would prove little
    // here.
    ASSERT_GT(records.size(), 1000u) << "seed " << seed;
    ASSERT_EQ(codes.size(), records.size() + 7);
    // The zero padding is left out of the order check, since it would break the ascending order at
    // the end.
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end() - 7));
    std::multiset<std::pair<uint32_t, uint32_t>> expected, got;
    for (const WindowRecord& r : records) expected.insert({r.code, r.sequence_id});
    for (size_t i = 0; i < records.size(); ++i) got.insert({codes[i], ids[i]});
    EXPECT_EQ(got, expected);
}

TEST(WindowCodes, ShortSequencesAndEmptySet) {
    // Seven letters are one short of a window, so only the second sequence contributes. Its id
    // stays 2, because sequences without windows still use up a number; both entries are the word
    // ACGTACGT, which is its own reverse complement.
    const auto set = parse_sequences({"ACGTACG", "ACGTACGT", "", "ACG"});
    std::vector<uint32_t> codes, ids;
    sorted_window_codes(set.nucleotides, set.count, set.lengths, true, {}, true, false, codes, ids);
    ASSERT_EQ(codes.size(), 2u + 7);
    EXPECT_EQ(ids[0], 2u);
    EXPECT_EQ(ids[1], 2u);
    const SequenceSet empty;
    // Reuses the filled vectors: an empty set must still leave exactly the seven padding entries
    // and nothing from the earlier call.
    sorted_window_codes(empty.nucleotides, empty.count, empty.lengths, true, {}, true, false, codes, ids);
    EXPECT_EQ(codes, std::vector<uint32_t>(7, 0));
    EXPECT_EQ(ids, std::vector<uint32_t>(7, 0));
}

// ===========================================================================================
// Prepared data and bounds table

TEST(BoundsTable, WorkedExamplePrefix2) {
    const auto set = parse_sequences({"ACGTACGTA"});
    for (uint32_t workers : {1u, 2u, 3u}) {
        SCOPED_TRACE(workers);
        WorkerOverride override(workers);
        PreparedSet data;
        prepare_set(make_params(2, 0, false), set, data);
        ASSERT_EQ(data.codes.size(), 9u);
        EXPECT_EQ(code_to_string(data.codes[0]), "ACGTACGT");
        EXPECT_EQ(code_to_string(data.codes[1]), "CGTACGTA");
        // The two letters occupy the top byte of the code, so shifting by 24 gives the table index
        // for prefix 2, from 0x00 to 0xFF.
        auto entry = [&](const char* two) { return data.bounds_by_mask.ranges(string_to_code(two) >> 24); };
        using R = std::vector<RangeBounds>;
        // The two sorted windows start with AC and CG. MC means A or C followed by C, and only AC
        // occurs, so it gets {0, 1}. MS also allows CG and lists {0, 1} and {1, 2} separately
        // although they touch. TN, GN and WW match nothing, and a pattern with an empty position
        // has no ranges.
        const std::vector<std::pair<const char*, R>> cases = {{"NN", {{0, 2}}},
                                                              {"AN", {{0, 1}}},
                                                              {"AC", {{0, 1}}},
                                                              {"CN", {{1, 2}}},
                                                              {"CG", {{1, 2}}},
                                                              {"MC", {{0, 1}}},
                                                              {"MS", {{0, 1}, {1, 2}}},
                                                              {"NG", {{1, 2}}},
                                                              {"AA", {}},
                                                              {"TN", {}},
                                                              {"GN", {}},
                                                              {"WW", {}},
                                                              {"?A", {}},
                                                              {"A?", {}}};
        for (const auto& [pattern, expected] : cases) {
            SCOPED_TRACE(pattern);
            EXPECT_EQ(entry(pattern), expected);
        }
    }
}

TEST(BoundsTable, NoWindows) {
    const auto set = parse_sequences({"ACG", "ACGTAC"});
    PreparedSet data;
    prepare_set(make_params(3, 2, true), set, data);
    EXPECT_EQ(data.codes, std::vector<uint32_t>(7, 0));
    // The all-N entry exists even here and holds one empty range, whereas the other patterns have
    // no range at all. Code that walks the ranges must accept both forms.
    EXPECT_EQ(data.bounds_by_mask.ranges(0xFFF), (std::vector<RangeBounds>{{0, 0}}));
    for (uint32_t pattern = 0; pattern < 0xFFF; ++pattern) ASSERT_TRUE(data.bounds_by_mask.ranges(pattern).empty());
    GroupedCounter engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, 3, 2);
    for (const char* m : {"NNNNNNNN", "ACGTACGT", "AAAAAAAA"}) EXPECT_EQ(engine.count_motif(code(m)), 0u);
    // The stored values are length minus 7, so 3 - 7 = -4 and 6 - 7 = -1. They are not clamped at
    // 0, and whoever sums them has to allow for that.
    EXPECT_EQ(data.window_counts, (std::vector<int32_t>{-4, -1}));
}

TEST(BoundsTable, FastEqualsPlainOnRandomSets) {
    for (uint32_t prefix = 1; prefix <= 6; ++prefix) {
        const uint32_t seed = 1000 + prefix;
        SCOPED_TRACE("seed " + std::to_string(seed) + " prefix " + std::to_string(prefix));
        std::mt19937 rng(seed);
        // Leaving out G for the short prefixes makes sure that some words do not occur, so absent
        // level and exact entries are exercised as well.
        const auto set = random_set(rng, 40, 60, prefix >= 5 ? "ACGT" : "ACT");
        PreparedSet data;
        prepare_set(make_params(prefix, 0, true), set, data);
        const PlainBounds plain = plain_level_pass(data.codes, prefix);
        const uint32_t patterns = number_of_codes(prefix);
        std::vector<uint32_t> chosen;
        // Up to prefix 4 there are at most 16^4 = 65,536 patterns and all of them are compared.
        // Prefix 5 already has 1,048,576, and each comparison walks all exact words, so the longer
        // prefixes are sampled.
        if (prefix <= 4) {
            for (uint32_t i = 0; i < patterns; ++i) chosen.push_back(i);
        } else {
            for (int k = 0; k < 2000; ++k) chosen.push_back(rng() % patterns);
            for (int k = 0; k < 2000; ++k) {  // patterns without zero positions, mostly narrow
                uint32_t h = 0;
                for (uint32_t j = 0; j < prefix; ++j) h = (h << 4) | (rng() % 2 ? 1u << (rng() % 4) : 1 + rng() % 15);
                chosen.push_back(h);
            }
            // All-N is stored on its own and would hardly be drawn by chance, so it is added
            // explicitly.
            chosen.push_back(patterns - 1);
        }
        for (uint32_t i : chosen) {
            const auto fast = data.bounds_by_mask.ranges(i);
            const auto reference = plain_entry(plain, i);
            ASSERT_EQ(fast, reference) << "pattern " << i;
        }
    }
}

TEST(BoundsTable, SameTableForAnyWorkerCount) {
    std::mt19937 rng(77);
    const auto set = random_set(rng, 30, 80);
    PreparedSet one;
    prepare_set(make_params(4, 0, true), set, one);
    for (uint32_t threads : {2u, 3u, 7u}) {
        BoundsTable table;
        build_bounds_table(one.codes, 4, threads, table);
        // The two results are held at the same time, so each lookup gets a scratch buffer of its
        // own; with a shared one the second lookup could overwrite the ranges of the first.
        std::vector<RangeBounds> a(table.scratch_size()), b(table.scratch_size());
        for (uint32_t pattern = 0; pattern < number_of_codes(4); ++pattern) {
            const auto x = table.ranges(pattern, a.data()), y = one.bounds_by_mask.ranges(pattern, b.data());
            ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << threads << " " << pattern;
        }
    }
}

TEST(BoundsTable, PreparationFields) {
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT", "ACG"});
    PreparedSet data;
    prepare_set(make_params(5, 3, true, {code("AAAANNNN")}, true), set, data);
    EXPECT_EQ(data.codes, std::vector<uint32_t>(7, 0));  // both sequences contain the motif
    // Excluding both sequences empties the codes but leaves these values alone: they follow from
    // the lengths, 9 - 7, 8 - 7 and 3 - 7.
    EXPECT_EQ(data.window_counts, (std::vector<int32_t>{2, 1, -4}));
    EXPECT_EQ(data.count, 3);
    EXPECT_EQ(data.prefix, 5u);
    EXPECT_EQ(data.suffix, 3u);
    EXPECT_TRUE(data.complementary);
    PreparedSet split;
    prepare_split_set(make_params(5, 3, true), set, split);
    EXPECT_EQ(split.codes, std::vector<uint32_t>(7, 0));  // empty list keeps nothing
    // Refills an object that was prepared before, which must replace the old contents completely:
    // three windows on two strands give six codes and seven padding entries.
    prepare_set(make_params(5, 3, true), set, split);
    EXPECT_EQ(split.codes.size(), 6u + 7);
}

TEST(EngineLimits, PrefixAndSuffixRefused) {
    struct Case {
        int64_t prefix, suffix;
        const char* key;  // nullptr: accepted
    };
    const std::vector<Case> cases = {{1, 0, nullptr},       {7, 7, nullptr},       {5, 3, nullptr},
                                     {0, 3, "prefix_size"}, {8, 3, "prefix_size"}, {-1, 3, "prefix_size"},
                                     {5, 8, "suffix_size"}, {5, -1, "suffix_size"}};
    // A refusal must name the offending parameter and its limits, and the limits differ: a prefix
    // of 0 is refused, a suffix of 0 is accepted. The first letter of the key tells which pair of
    // numbers to look for.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.prefix) + "/" + std::to_string(c.suffix));
        if (!c.key) {
            EXPECT_NO_THROW(check_engine_lengths(c.prefix, c.suffix));
            continue;
        }
        try {
            check_engine_lengths(c.prefix, c.suffix);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.key), std::string::npos) << message;
            EXPECT_NE(message.find(c.key[0] == 'p' ? "1 and 7" : "0 and 7"), std::string::npos) << message;
        }
    }
    const auto set = parse_sequences({"ACGTACGTAC"});
    PreparedSet data;
    EXPECT_THROW(prepare_set(make_params(8, 3, true), set, data), std::invalid_argument);
    EXPECT_THROW(prepare_split_set(make_params(0, 3, true), set, data), std::invalid_argument);
    EXPECT_THROW(prepare_set(make_params(5, 9, true), set, data), std::invalid_argument);
    // The three refused calls above must not have touched the target, so a caller never meets a
    // half-prepared set after an exception.
    EXPECT_TRUE(data.codes.empty());
}

TEST(EngineLimits, SetsBeyondSixteenBitCountsCountExactly) {
    // Many short sequences on both sides of 65,535, with a motif planted in a known share: every
    // count against a brute-force count, the planted motif's among them.
    const uint32_t planted = code("TGCRTCAW");
    const std::vector<uint32_t> candidates = sample_candidates(3, 120, {planted, code("NNNNNNNN"), code("ACGTACGT")});
    // The largest 16-bit value is 65,535. A counter of that width would turn 65,536 into 0 and
    // 131,000 into 65,464, and the NNNNNNNN check below would expose it.
    for (const size_t n : {size_t{65535}, size_t{65536}, size_t{131000}}) {
        SCOPED_TRACE(std::to_string(n) + " sequences");
        const std::vector<std::string> texts = planted_set(static_cast<uint32_t>(n), n, 12, "TGCRTCAW", 0.4);
        const SequenceSet set = parse_sequences(texts);
        const auto windows = windows_of(set);
        PreparedSet data;
        prepare_set(make_params(6, 3, true), set, data);
        std::vector<uint32_t> counts;
        count_all(counts, candidates, data);
        ASSERT_EQ(counts.size(), candidates.size());
        for (size_t i = 0; i < candidates.size(); ++i)
            ASSERT_EQ(counts[i], brute_force_count(windows, candidates[i], true)) << code_to_string(candidates[i]);
        // The binary search works only on an ascending list, so sample_candidates has to return
        // its motifs, the three requested ones included, in that order.
        const size_t at = std::lower_bound(candidates.begin(), candidates.end(), planted) - candidates.begin();
        // A planted share of 0.4 gives about 26,200 of 65,536 sequences, and the bound of one
        // third is 21,845, which leaves room for random variation.
        EXPECT_GT(counts[at], n / 3) << "the planted motif is in about 40% of the sequences";
        // N accepts any letter, so each sequence with at least one window counts exactly once,
        // however many windows it has.
        EXPECT_EQ(counts[std::lower_bound(candidates.begin(), candidates.end(), code("NNNNNNNN")) - candidates.begin()],
                  n);
    }
}

TEST(EngineLimits, WhatCannotBeAddressedIsRefusedWithItsNumbers) {
    SequenceSet huge;  // lengths alone: the check comes before any nucleotide is read
    huge.count = 3;
    // Three sequences of 2,000,000,000 letters have 3 * (2,000,000,000 - 7) = 5,999,999,979
    // windows. That exceeds 32 bits, so the sum must be formed in a wider type for the message to
    // show this number.
    huge.lengths.assign(3, 2000000000);
    PreparedSet data;
    try {
        prepare_set(make_params(5, 3, true), huge, data);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("5999999979"), std::string::npos) << message;
        EXPECT_NE(message.find(std::to_string(kMaxWindows)), std::string::npos) << message;
    }
    try {
        // The constant is widened before 1 is added, because the sum, 2,147,483,648, no longer
        // fits a signed 32-bit integer.
        check_sequence_limit(int64_t{kMaxSequences} + 1);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("2147483648"), std::string::npos) << e.what();
    }
    std::vector<uint32_t> counts;
    const PreparedSet unprepared;  // counting refuses data that was never prepared
    EXPECT_THROW(count_all(counts, {code("AAAAAAAA")}, unprepared), std::invalid_argument);
}

// ===========================================================================================
// Kernels

TEST(Kernels, BestTierIsChosen) {
    // a wide tier switched off by mistake would still pass every comparison with the scalar
    // twins; the compiler's own reading of CPUID and XCR0 is the independent oracle here
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                      __builtin_cpu_supports("fma");
    // Each tier includes the requirements of the one below it, so one missing feature rules out
    // the wider tiers as well. The chain that follows picks the widest tier left.
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    const bool lane_popcount = avx512 && __builtin_cpu_supports("avx512vpopcntdq");
    const IsaTier expected = lane_popcount ? IsaTier::avx512_popcount
                             : avx512      ? IsaTier::avx512
                             : avx2        ? IsaTier::avx2
                                           : IsaTier::scalar;
    EXPECT_STREQ(tier_name(best_tier()), tier_name(expected));
    EXPECT_STREQ(active_kernel_name(), tier_name(expected));
    EXPECT_EQ(keep_block_kernel(), keep_block_kernel_for(expected));
    std::cout << "kernel tier of this CPU: " << tier_name(best_tier()) << "\n";
}

// Every kernel tier (the counting record and the generation block kernel) against the scalar
// twins on random data; the tiers this CPU cannot run are skipped, and the skip says so.
class TierKernels : public ::testing::TestWithParam<IsaTier> {
protected:
    // Skipping in SetUp keeps the test body from running at all, so no kernel with unsupported
    // instructions is called.
    void SetUp() override {
        if (!tier_supported(GetParam())) GTEST_SKIP() << tier_name(GetParam()) << " not supported by this CPU";
    }
    const ScanKernels& kernels() const { return kernels_for_tier(GetParam()); }
};

// The generator replaces GoogleTest's numeric suffix with the tier name. Such names must be unique
// and may contain only letters, digits and underscores, which a new tier's name has to respect.
INSTANTIATE_TEST_SUITE_P(AllTiers, TierKernels, ::testing::ValuesIn(kAllTiers),
                         [](const ::testing::TestParamInfo<IsaTier>& tier) {
                             return std::string(tier_name(tier.param));
                         });

TEST_P(TierKernels, CountAndMergeAgreeWithScalar) {
    const uint32_t seed = 4242;
    std::mt19937 rng(seed);
    const ScanKernels& k = kernels();
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The sizes are multiples of 32 but not all of 64: 96 and 5024 leave a remainder of 32 bytes
    // for a kernel that works in 64-byte steps.
    for (int32_t size : {0, 32, 64, 96, 832, 5024}) {
        SCOPED_TRACE("size " + std::to_string(size));
        auto a = make_aligned_results(size), b = make_aligned_results(size);
        for (int32_t i = 0; i < size; ++i) {
            // A third of the bytes take any value, not just 0 or 1, so counting bits and counting
            // non-zero bytes give different results.
            a->data[i] = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() % 2);
            b->data[i] = static_cast<uint8_t>(rng() % 2);
        }
        EXPECT_EQ(k.count_bits(a->data, size), scalar_kernels().count_bits(a->data, size));
        // The expected union is built first, since union_into overwrites its first argument.
        std::vector<uint8_t> expected(a->data, a->data + size);
        for (int32_t i = 0; i < size; ++i) expected[i] |= b->data[i];
        k.union_into(a->data, b->data, size);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), a->data));
        // Most of these word counts are not multiples of four or eight, so the leftover words
        // behind the last full vector are counted too. The spare element below keeps the buffer
        // non-empty for a count of 0.
        for (uint32_t words : {0u, 1u, 3u, 5u, 8u, 13u, static_cast<uint32_t>(size) / 8 + 1}) {
            std::vector<uint64_t> bits(words + 1);
            for (auto& w : bits) w = (uint64_t{rng()} << 32) | rng();
            EXPECT_EQ(k.count_words(bits.data(), words), scalar_kernels().count_words(bits.data(), words)) << words;
        }
    }
    // A negative size must return 0 without reading through the null pointer.
    EXPECT_EQ(k.count_bits(nullptr, -5), 0u);
}

TEST_P(TierKernels, GroupKernelsAgreeWithScalar) {
    const uint32_t seed = 2024;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 70, 100);
    PreparedSet data;
    prepare_set(make_params(3, 3, true), set, data);
    // Zeroes the ids of windows that end in A, so the scans meet masked entries among the live
    // ones.
    mask_like_finder(data, code("NNNNNNNA"), false);  // some windows masked (id 0)
    const auto entries = static_cast<uint32_t>(data.codes.size());
    // Three exact tail positions give 4^3 = 64 tails. Each has a row of 8 * 64 = 512 flag bytes,
    // one byte per sequence id, which later packs into eight 64-bit words; ids up to 70 fit
    // easily.
    const uint32_t words = 8, stride = words * 64, tails = 64;
    const ScanKernels& k = kernels();
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int t = 0; t < 40; ++t) {
        // Keeps five positions as the head and opens the last three completely, so one scan serves
        // all 64 tails.
        const uint32_t head = (random_motif(rng, windows_of(set), 0.5) & 0xFFFFF000u) | 0xFFFu;
        const uint32_t b = static_cast<uint32_t>(rng() % 40), e = b + static_cast<uint32_t>(rng() % 40);
        // The ranges cover all windows, a middle piece, the last two windows and a random piece,
        // which is empty when b equals e. They overlap, so windows are visited repeatedly and
        // marking one twice must change nothing. A read of eight codes starting at entries - 9
        // ends inside the padding.
        const std::vector<RangeBounds> ranges = {{0, entries - 7}, {3, 40}, {entries - 9, entries - 7}, {b, e}};
        const auto range_count = static_cast<uint32_t>(ranges.size());
        std::vector<uint8_t> flags(tails * stride, 0), reference(tails * stride, 0);
        k.precalc_scan(head, 0xFFFu, data.codes.data(), entries, data.sequence_ids.data(), ranges.data(), range_count,
                       flags.data(), stride);
        scalar_kernels().precalc_scan(head, 0xFFFu, data.codes.data(), entries, data.sequence_ids.data(), ranges.data(),
                                      range_count, reference.data(), stride);
        ASSERT_EQ(flags, reference);
        std::vector<uint64_t> bits(tails * words), reference_bits(tails * words);
        for (uint32_t i = 0; i < tails; ++i) {
            // Packing a row also zeroes its bytes, and the check below insists on it: leftover
            // flags would leak into the next head's sets.
            ASSERT_EQ(k.gather_flags(&flags[i * stride], words, &bits[i * words]),
                      scalar_kernels().gather_flags(&reference[i * stride], words, &reference_bits[i * words]));
        }
        ASSERT_EQ(bits, reference_bits);
        ASSERT_EQ(flags, std::vector<uint8_t>(flags.size(), 0));  // cleared for the next scan
        // Each group of four tails gets 16 sets, one per subset of the four letters, so 64 tails
        // need 16 * 16 = 256 = 64 * 4 sets. The fill value 7 shows up wherever one kernel writes a
        // word and the other does not.
        std::vector<uint64_t> partial(tails * 4 * words, 7), reference_partial(tails * 4 * words, 7);
        k.build_partials(bits.data(), partial.data(), tails / 4, words);
        scalar_kernels().build_partials(bits.data(), reference_partial.data(), tails / 4, words);
        ASSERT_EQ(partial, reference_partial);
        // Bit d of g selects tail 20 + d. For g = 5, binary 0101, the stored set must be the union
        // of sets 20 and 22. This checks the layout itself, not just that two kernels agree.
        for (uint32_t g = 1; g < 16; ++g) {  // set 5 * 16 + g is the union of sets 20 + d, d in g
            std::vector<uint64_t> merged(words, 0);
            for (uint32_t d = 0; d < 4; ++d)
                if (g & (1u << d))
                    for (uint32_t w = 0; w < words; ++w) merged[w] |= bits[(20 + d) * words + w];
            ASSERT_TRUE(std::equal(merged.begin(), merged.end(), &partial[(5 * 16 + g) * words]));
        }
        std::vector<uint16_t> indices;
        // The index list starts empty and grows by one per round, so lengths 0 to 19 are covered.
        // Indices are drawn with repetition, and a set listed twice must not raise the count.
        for (uint32_t n = 0; n < 20; ++n) {
            ASSERT_EQ(k.union_count(bits.data(), words, indices.data(), n),
                      scalar_kernels().union_count(bits.data(), words, indices.data(), n));
            indices.push_back(static_cast<uint16_t>(rng() % tails));
        }
    }
}

TEST(Kernels, IsNBitsSet) {
    struct Case {
        uint32_t x;
        int32_t k;
        bool expected;
    };
    // An exact word has one bit in each of its eight positions: 0x11111111 qualifies, while
    // 0x11111113 has nine bits. A negative count matches no value, not even 0.
    const std::vector<Case> cases = {{0, 0, true},          {1, 0, false},          {0, -1, false},
                                     {0x11111111, 8, true}, {0x11111113, 8, false}, {0xFFFFFFFF, 32, true},
                                     {0x00000124, 3, true}, {0x00000124, 2, false}};
    for (const Case& c : cases) EXPECT_EQ(is_n_bits_set(c.x, c.k), c.expected) << c.x << " " << c.k;
}

TEST_P(TierKernels, ScanMatchesPlainTest) {
    // every kernel marks exactly the matching windows of the given ranges (and may also mark
    // matching windows just past a range end, which are true occurrences)
    const uint32_t seed = 99;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 50, 120);
    PreparedSet data;
    prepare_set(make_params(2, 0, true), set, data);
    const auto windows = windows_of(set);
    const auto entries = static_cast<uint32_t>(data.codes.size());
    const int32_t size = aligned_results_size(data.count);
    const ScanKernels& k = kernels();
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int t = 0; t < 200; ++t) {
        const uint32_t motif = random_motif(rng, windows, 0.3);
        // The range ends before the padding, at entries - 7, although the scan is told the full
        // array length.
        const std::vector<RangeBounds> all{{0, entries - 7}};
        auto flags = make_aligned_results(size), reference = make_aligned_results(size);
        scan_motif(motif, data.codes.data(), entries, data.sequence_ids.data(), flags->data, size, all.data(), 1, k);
        scan_motif(motif, data.codes.data(), entries, data.sequence_ids.data(), reference->data, size, all.data(), 1,
                   scalar_kernels());
        // Slot 0 collects masked windows and padding. A padding code of 0 passes the subset test
        // for any motif, and whether a kernel reaches it depends on its block size, so the
        // comparison starts at id 1.
        ASSERT_TRUE(std::equal(flags->data + 1, flags->data + size, reference->data + 1));
        // count_bits includes slot 0, which is therefore subtracted before comparing with the
        // number of matching sequences.
        ASSERT_EQ(k.count_bits(flags->data, size) - flags->data[0], brute_force_count(windows, motif, true));
    }
}

TEST_P(TierKernels, ScanMarksEveryMatchOfShortRanges) {
    // ranges of any length and position: every matching window inside is marked, and a marked id
    // has a matching window inside or at most 7 windows past the range end
    const uint32_t seed = 7;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 40, 60);
    PreparedSet data;
    prepare_set(make_params(2, 0, false), set, data);
    const auto entries = static_cast<uint32_t>(data.codes.size());
    const int32_t size = aligned_results_size(data.count);
    const ScanKernels& k = kernels();
    for (int t = 0; t < 300; ++t) {
        const uint32_t motif = random_motif(rng, windows_of(set), 0.4);
        const uint32_t begin = static_cast<uint32_t>(rng() % (entries - 7));
        const uint32_t length = static_cast<uint32_t>(rng() % 40);
        // Clipped to the number of real windows, so a range never ends inside the padding. The
        // length may be 0, and then begin equals end.
        const uint32_t end = begin + length < entries - 7 ? begin + length : entries - 7;
        const RangeBounds range{begin, end};
        auto flags = make_aligned_results(size);
        scan_motif(motif, data.codes.data(), entries, data.sequence_ids.data(), flags->data, size, &range, 1, k);
        std::vector<uint8_t> must(static_cast<size_t>(size), 0), may(static_cast<size_t>(size), 0);
        // Builds a lower and an upper bound for the flags. For begin = 10 and a length of 0,
        // nothing has to be marked, but matches at windows 10 to 16 may be. Near the end of the
        // array the loop also covers padding, whose id 0 is not compared below.
        for (uint32_t i = begin; i < end + 7 && i < entries; ++i) {
            const uint32_t c = data.codes[i];
            if ((c & motif) != c) continue;
            may[data.sequence_ids[i]] = 1;
            if (i < end) must[data.sequence_ids[i]] = 1;
        }
        for (int32_t id = 1; id < size; ++id) {
            const auto i = static_cast<size_t>(id);
            // The two bounds together allow for block-wise reading: a missed match inside the
            // range fails the first check, a mark without a nearby match fails the second.
            ASSERT_GE(flags->data[id], must[i]) << "id " << id << " trial " << t << " seed " << seed;
            ASSERT_LE(flags->data[id], may[i]) << "id " << id << " trial " << t << " seed " << seed;
        }
    }
}

TEST_P(TierKernels, KeepBlockAgreesWithScalar) {
    const KeepBlockKernel kernel = keep_block_kernel_for(GetParam());
    const uint32_t seed = 99;
    std::mt19937 rng(seed);
    const auto low_code = calc_code_x4();
    std::vector<uint32_t> rc_low(kX4CodeCount), rank(kX4CodeCount);
    // A low code fills the last four positions. Reverse complementing moves it to the first four,
    // and the shift brings it back to the low half: AAAC, 0x1118, becomes GTTT, 0x4222.
    for (uint32_t j = 0; j < kX4CodeCount; ++j) rc_low[j] = reverse_complement(low_code[j]) >> 16;
    for (int trial = 0; trial < 200; ++trial) {
        for (auto& r : rank) r = rng() % 1000;
        // Every fifth trial uses a short block of 0 to 39 codes, including blocks that never fill
        // a vector. The others stop up to 16 short of the full block, so the remainder behind the
        // last full vector varies.
        const uint32_t count = trial % 5 == 0 ? static_cast<uint32_t>(rng() % 40) : kX4CodeCount - (rng() % 17);
        // Ranks run from 0 to 999 and the limit from 0 to 1000, so it can fall at either end of
        // the ranks as well as between them.
        const uint32_t kept_ranks = static_cast<uint32_t>(rng() % 1001);
        const uint32_t h = static_cast<uint32_t>(rng() % kX4CodeCount);
        const bool complementary = rng() % 2;
        // With no output buffer and no room the call only counts. The result is the full number of
        // kept codes, and the checks below expect the same number when the room is too small.
        const uint32_t expected = keep_block_scalar(rank.data(), low_code.data(), rc_low.data(), count, kept_ranks,
                                                    low_code[h], rc_low[h], complementary, nullptr, 0);
        ASSERT_EQ(kernel(rank.data(), low_code.data(), rc_low.data(), count, kept_ranks, low_code[h], rc_low[h],
                         complementary, nullptr, 0),
                  expected)
            << "trial " << trial << " seed " << seed;
        // room for all, then short of room: only the first `room` codes, and nothing past them
        for (const uint32_t room : {expected, expected / 2}) {
            // One element beyond the room holds a marker. If the tested kernel writes past the
            // room where the scalar one does not, the vectors differ.
            std::vector<uint32_t> a(room + 1, 0xDEAD), b(room + 1, 0xDEAD);
            ASSERT_EQ(keep_block_scalar(rank.data(), low_code.data(), rc_low.data(), count, kept_ranks, low_code[h],
                                        rc_low[h], complementary, a.data(), room),
                      expected);
            ASSERT_EQ(kernel(rank.data(), low_code.data(), rc_low.data(), count, kept_ranks, low_code[h], rc_low[h],
                             complementary, b.data(), room),
                      expected)
                << "trial " << trial << " room " << room << " seed " << seed;
            ASSERT_EQ(a, b) << "trial " << trial << " room " << room << " seed " << seed;
        }
    }
}

// ===========================================================================================
// Engines

TEST(Engines, ExampleSetEveryPrefix) {
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT"});
    const std::vector<std::pair<const char*, uint32_t>> cases = {{"AAAACCCC", 2}, {"GGGGTTTT", 2}, {"AAACCCCA", 1},
                                                                 {"TGGGGTTT", 1}, {"NNNNNNNN", 2}, {"RRRRNNNN", 2},
                                                                 {"CCCCCCCC", 0}};
    // The suffix stays at 3, so from prefix 6 on the table's prefix and the grouped tail overlap:
    // 6 + 3 = 9 positions out of 8. The counts must not depend on that split.
    for (uint32_t prefix = 1; prefix <= 7; ++prefix) {
        SCOPED_TRACE(prefix);
        PreparedSet data;
        prepare_set(make_params(prefix, 3, true), set, data);
        for (const ScanKernels* kernels : available_kernels()) {
            DirectCounter finder(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, prefix, *kernels);
            GroupedCounter external(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, prefix, 3,
                                    *kernels);
            for (const auto& [motif, expected] : cases) {
                SCOPED_TRACE(motif);
                EXPECT_EQ(finder.count_motif(code(motif)), expected);
                EXPECT_EQ(external.count_motif(code(motif)), expected);
            }
        }
    }
}

TEST(Engines, MaskedWindowsNeverCount) {
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT", "AAAACCCCAAAACCCC"});
    PreparedSet data;
    prepare_set(make_params(3, 2, true), set, data);
    DirectCounter finder(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, 3);
    // The first and third sequences contain the word itself, the second its reverse complement.
    // The third contains it twice and still adds only 1.
    EXPECT_EQ(finder.count_motif(code("AAAACCCC")), 3u);  // several windows count once
    // The counter was built before this change and has to see it, so it must read the ids in place
    // instead of keeping a copy. The finder depends on that when it masks between counts, and the
    // prepared set must outlive its counters.
    std::fill(data.sequence_ids.begin(), data.sequence_ids.end(), 0u);
    for (const char* m : {"AAAACCCC", "NNNNNNNN", "GGGGTTTT"}) {
        EXPECT_EQ(finder.count_motif(code(m)), 0u);
        EXPECT_FALSE(finder.has_occurrence(code(m)));
    }
}

TEST(Engines, NarrowingInLongRanges) {
    // ranges longer than 100 codes: level entries (exact then N) with an exact rest, and
    // exact-prefix ranges narrowed by binary search
    std::vector<std::string> texts;
    std::mt19937 rng(5);
    // Sixty sequences of 40 letters give 60 * 33 = 1980 windows over two letters. Even at prefix
    // 3, with eight possible words, a range averages about 247 codes, well above 100.
    for (int s = 0; s < 60; ++s) {
        std::string text(40, 'A');
        for (char& c : text) c = "AC"[rng() % 2];
        texts.push_back(text);
    }
    const auto set = parse_sequences(texts);
    const auto windows = windows_of(set);
    for (uint32_t prefix : {1u, 2u, 3u}) {
        PreparedSet data;
        prepare_set(make_params(prefix, 0, false), set, data);
        DirectCounter finder(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, prefix);
        // The eight bits of `word` choose A or C per position, which goes through all 256 words of
        // this alphabet, occurring or not.
        for (uint32_t word = 0; word < 256; ++word) {
            uint32_t motif = 0;
            for (int k = 0; k < 8; ++k) motif = (motif << 4) | ((word >> k) & 1 ? 8u : 1u);
            // Replaces the first two positions. CCCCCCCC, 0x88888888, becomes 0x1F888888, which is
            // A, then N, then six exact letters.
            const uint32_t level = (motif & 0x0FFFFFFFu) | 0x10000000u | (0xFu << 24);  // A N then exact
            for (uint32_t m : {motif, level, motif | 0xF0000000u})
                ASSERT_EQ(finder.count_motif(m), brute_force_count(windows, m, false))
                    << prefix << " " << code_to_string(m);
        }
    }
}

TEST(Engines, RandomMotifsMatchBruteForce) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        const auto set = random_set(rng, 30 + seed * 10, 70, seed == 2 ? "ACT" : "ACGT");
        const auto windows = windows_of(set);
        const auto candidates = random_candidates(rng, windows);
        for (bool complementary : {true, false}) {
            std::vector<uint32_t> expected;
            // The expected counts are computed once per strand mode, because the prefix and suffix
            // lengths only change how the search is organised, never its result.
            for (uint32_t m : candidates) expected.push_back(brute_force_count(windows, m, complementary));
            for (uint32_t prefix = 1; prefix <= 7; ++prefix)
                for (uint32_t suffix = 0; suffix <= 3; ++suffix) {
                    SCOPED_TRACE("seed " + std::to_string(seed) + " prefix " + std::to_string(prefix) + " suffix " +
                                 std::to_string(suffix) + " both strands " + std::to_string(complementary));
                    PreparedSet data;
                    prepare_set(make_params(prefix, suffix, complementary), set, data);
                    for (const ScanKernels* kernels : available_kernels()) {
                        SCOPED_TRACE(kernels->name);
                        DirectCounter finder(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, prefix,
                                             *kernels);
                        // Two grouped counters see the same list, one without and one with the
                        // hint that the next motif shares its head. They are separate objects
                        // because each carries state from one motif to the next, and the hint
                        // given to one must not influence the other.
                        GroupedCounter spec_order(data.codes, data.sequence_ids, data.count, data.bounds_by_mask,
                                                  prefix, suffix, *kernels);
                        GroupedCounter look_ahead(data.codes, data.sequence_ids, data.count, data.bounds_by_mask,
                                                  prefix, suffix, *kernels);
                        for (size_t i = 0; i < candidates.size(); ++i) {
                            const uint32_t m = candidates[i];
                            // XOR leaves bits only where two motifs differ, so a masked result of
                            // 0 means equal heads. The last candidate has no successor, and the
                            // bounds check has to come before the access.
                            const bool continues =
                                i + 1 < candidates.size() && ((m ^ candidates[i + 1]) & look_ahead.head_mask) == 0;
                            ASSERT_EQ(finder.count_motif(m), expected[i]) << code_to_string(m);
                            ASSERT_EQ(finder.has_occurrence(m), expected[i] != 0) << code_to_string(m);
                            ASSERT_EQ(spec_order.count_motif(m), expected[i]) << code_to_string(m);
                            ASSERT_EQ(look_ahead.count_motif(m, continues), expected[i]) << code_to_string(m);
                        }
                    }
                    std::vector<uint32_t> counts;
                    count_all(counts, candidates, data);
                    ASSERT_EQ(std::vector<uint32_t>(counts.begin(), counts.end()), expected);
                }
        }
    }
}

TEST(Engines, PrecalcMatchesDirectCountInAnyOrder) {
    const uint32_t seed = 31;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 40, 90);
    const auto windows = windows_of(set);
    auto candidates = random_candidates(rng, windows);
    // Shuffling breaks up the groups, so a head may return after others came between. Results kept
    // for an earlier head must not be used for the current motif.
    std::shuffle(candidates.begin(), candidates.end(), rng);
    for (uint32_t suffix : {2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " suffix " + std::to_string(suffix));
        PreparedSet data;
        prepare_set(make_params(suffix == 3 ? 5 : 4, suffix, true), set, data);
        GroupedCounter external(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix, suffix);
        DirectCounter direct(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix);
        for (uint32_t m : candidates) {
            ASSERT_EQ(external.count_motif(m), direct.count_motif(m)) << code_to_string(m);
            // merge path explicitly, after precalculating the motif's head
            external.precalc(m & external.head_mask);
            // Merges the sets that precalc prepared for this head, so the precalc call for the
            // same head has to come first; this reaches the merge path even where count_motif
            // would choose another way.
            ASSERT_EQ(external.occurrence_by_precalc(m), direct.count_motif(m)) << code_to_string(m);
        }
        // the counting run over the unordered list
        std::vector<uint32_t> counts;
        count_all(counts, candidates, data);
        for (size_t i = 0; i < candidates.size(); ++i)
            ASSERT_EQ(counts[i], brute_force_count(windows, candidates[i], true)) << code_to_string(candidates[i]);
    }
}

TEST(Engines, LongSuffixesMatchDirectCount) {
    const uint32_t seed = 47;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 40, 60, "ACG");
    const auto windows = windows_of(set);
    const auto candidates = random_candidates(rng, windows);
    // With prefix 3, suffixes of 6 and 7 reach into the prefix positions (3 + 6 = 9), so long
    // tails and overlapping splits are both covered.
    for (uint32_t suffix = 4; suffix <= 7; ++suffix) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " suffix " + std::to_string(suffix));
        PreparedSet data;
        prepare_set(make_params(3, suffix, true), set, data);
        GroupedCounter external(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, 3, suffix);
        for (size_t i = 0; i < candidates.size(); ++i) {
            const bool continues =
                i + 1 < candidates.size() && ((candidates[i] ^ candidates[i + 1]) & external.head_mask) == 0;
            ASSERT_EQ(external.count_motif(candidates[i], continues), brute_force_count(windows, candidates[i], true))
                << code_to_string(candidates[i]);
        }
    }
}

// ===========================================================================================
// Counting runs

TEST(CountingRuns, WorkedExamples) {
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT"});
    const std::vector<uint32_t> candidates = {code("AAAACCCC"), code("AAACCCCA"), code("CCCCCCCC")};
    PreparedSet data;
    prepare_set(make_params(5, 3, true), set, data);
    std::vector<uint32_t> counts;
    count_all(counts, candidates, data);
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1, 0}));

    // split run after excluding AAAANNNN per window
    const std::vector<uint32_t> split_candidates = {code("AAAACCCC"), code("AAACCCCA"), code("GGGGTTTT")};
    std::vector<uint32_t> split_counts;
    count_all(split_counts, split_candidates, data);
    EXPECT_EQ(split_counts, (std::vector<uint32_t>{2, 1, 2}));
    const auto params = make_params(5, 3, true, {code("AAAANNNN")});
    PreparedSet main, split;
    prepare_set(params, set, main);
    prepare_split_set(params, set, split);
    // AAAANNNN matches the two AAAACCCC codes directly and the two GGGGTTTT codes through the
    // reverse complement. Those four form the split set, and the other two of the six stay in the
    // main set.
    EXPECT_EQ(split.codes.size(), 4u + 7);
    EXPECT_EQ(main.codes.size(), 2u + 7);
    recount_affected(split_counts, split_candidates, main, split);
    // AAAACCCC and GGGGTTTT occur in the split set, and no window of theirs is left in the main
    // set, so they drop to 0. AAACCCCA does not occur there and keeps its 1.
    EXPECT_EQ(split_counts, (std::vector<uint32_t>{0, 1, 0}));

    // An empty candidate list must also clear the old contents of the result vector.
    std::vector<uint32_t> none{5, 6};
    count_all(none, {}, data);
    EXPECT_TRUE(none.empty());
}

TEST(CountingRuns, SameCountsForAnyWorkerCount) {
    const uint32_t seed = 555;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 70, 90);
    const auto windows = windows_of(set);
    const auto candidates = random_candidates(rng, windows);
    PreparedSet data;
    prepare_set(make_params(4, 3, true), set, data);
    std::vector<uint32_t> reference;
    {
        // The override lives only in this block, so the single-worker setting ends before the loop
        // sets its own.
        WorkerOverride override(1);
        count_all(reference, candidates, data);
    }
    // The reference is itself checked against the brute-force count; agreement between worker
    // counts alone would also hold for a shared error.
    for (size_t i = 0; i < candidates.size(); ++i)
        ASSERT_EQ(reference[i], brute_force_count(windows, candidates[i], true));
    for (uint32_t workers : {2u, 3u, 7u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " workers " + std::to_string(workers));
        WorkerOverride override(workers);
        std::vector<uint32_t> counts;
        count_all(counts, candidates, data);
        EXPECT_EQ(counts, reference);
    }
}

TEST(CountingRuns, TellTheObserverHowFarTheyAreAtAnyWorkerCount) {
    const uint32_t seed = 556;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 70, 90);
    const auto candidates = random_candidates(rng, windows_of(set));
    PreparedSet data;
    prepare_set(make_params(4, 3, true), set, data);
    const std::string total = "/" + std::to_string(candidates.size());
    for (uint32_t workers : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " workers " + std::to_string(workers));
        WorkerOverride override(workers);
        test_support::RecordingObserver observer;
        std::vector<uint32_t> counts;
        count_all(counts, candidates, data, observer);
        const auto calls = observer.calls();
        ASSERT_FALSE(calls.empty());
        bool reached_end = false;
        for (const std::string& call : calls) {
            // Searching backwards from position 0 succeeds only if the text starts with "counting
            // ". The order of the calls is not checked, because workers may finish their chunks in
            // any order.
            ASSERT_EQ(call.rfind("counting ", 0), 0u) << call;
            EXPECT_EQ(call.substr(call.find('/')), total) << call;
            reached_end = reached_end || call == "counting " + std::to_string(candidates.size()) + total;
        }
        EXPECT_TRUE(reached_end) << "the chunk that ends the list is reported";
    }
}

TEST(CountingRuns, MaskingMatchesFinderHelper) {
    const uint32_t seed = 808;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 40, 80);
    const auto windows = windows_of(set);
    for (uint32_t workers : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " workers " + std::to_string(workers));
        WorkerOverride override(workers);
        PreparedSet data, reference;
        prepare_set(make_params(4, 3, true), set, data);
        prepare_set(make_params(4, 3, true), set, reference);
        // The four motifs accumulate on the same two sets, so a window hit again later must lower
        // its sequence's count only the first time.
        for (int k = 0; k < 4; ++k) {
            const uint32_t motif = random_motif(rng, windows, 0.4);
            mask_motif_windows(data, motif, true);
            mask_like_finder(reference, motif, true);
            ASSERT_EQ(data.sequence_ids, reference.sequence_ids);
            ASSERT_EQ(data.window_counts, reference.window_counts);
        }
    }
}

TEST(CountingRuns, SplitRunAfterMaskingEqualsFullRun) {
    for (uint32_t seed : {11u, 12u}) {
        std::mt19937 rng(seed);
        const auto set = random_set(rng, 60, 90);
        const auto windows = windows_of(set);
        const auto candidates = random_candidates(rng, windows);
        for (bool complementary : {true, false}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " both strands " + std::to_string(complementary));
            std::vector<uint32_t> excluded;
            PreparedSet data, split;
            prepare_set(make_params(5, 3, complementary), set, data);
            std::vector<uint32_t> counts;
            count_all(counts, candidates, data);
            for (int step = 0; step < 4; ++step) {
                excluded.push_back(random_motif(rng, windows, 0.3));
                // Windows are masked in place here while the split set is rebuilt from the
                // complete exclusion list, so the split set also contains windows removed in
                // earlier steps. Recounting their motifs once more gives the same result.
                mask_like_finder(data, excluded.back(), complementary);
                // The split set uses prefix 4 and suffix 0 while the main data uses 5 and 3; the
                // two sets only have to agree on strands and exclusions, not on their tables.
                prepare_split_set(make_params(4, 0, complementary, excluded), set, split);
                for (uint32_t workers : {1u, 3u}) {
                    WorkerOverride override(workers);
                    // Works on a copy, so that both worker counts start from the counts of the
                    // previous step.
                    std::vector<uint32_t> updated = counts;
                    recount_affected(updated, candidates, data, split);
                    std::vector<uint32_t> full(candidates.size(), 0);
                    count_all(full, candidates, data);
                    ASSERT_EQ(updated, full) << "step " << step;
                    // A set prepared afresh with the exclusions must count like one whose windows
                    // were masked one motif at a time, although the first drops the windows and
                    // the second keeps them with id 0.
                    PreparedSet rebuilt;
                    prepare_set(make_params(5, 3, complementary, excluded), set, rebuilt);
                    std::vector<uint32_t> fresh;
                    count_all(fresh, candidates, rebuilt);
                    ASSERT_EQ(fresh, full);
                    for (size_t i = 0; i < candidates.size(); ++i)
                        ASSERT_EQ(full[i], brute_force_count(windows, candidates[i], complementary, excluded));
                    // The counts move on only after the last worker setting. Doing it after the
                    // first would hand the second run already updated numbers, and a recount that
                    // does nothing would pass.
                    if (workers == 3) counts = updated;
                }
            }
        }
    }
}

TEST(CountingRuns, WholeSequenceExclusion) {
    const uint32_t seed = 21;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 50, 60);
    const auto windows = windows_of(set);
    const auto candidates = random_candidates(rng, windows);
    const std::vector<uint32_t> excluded = {random_motif(rng, windows, 0.2), random_motif(rng, windows, 0.2)};
    PreparedSet data;
    // One match of either excluded motif, on either strand, removes the whole sequence, so even
    // candidates far away from that match lose it.
    prepare_set(make_params(5, 3, true, excluded, true), set, data);
    std::vector<uint32_t> counts;
    count_all(counts, candidates, data);
    for (size_t i = 0; i < candidates.size(); ++i)
        ASSERT_EQ(counts[i], brute_force_count(windows, candidates[i], true, excluded, true)) << "seed " << seed;
}

TEST(CountingRuns, SummaryLine) {
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT"});
    PreparedSet data;
    prepare_set(make_params(5, 3, true), set, data);
    const std::vector<uint32_t> candidates = {code("AAAACCCC"), code("AAACCCCA"), code("CCCCCCCC")};
    const Timer silent("run", true);
    ::testing::internal::CaptureStdout();
    // A silent timer must suppress the summary line too, not only its own output.
    print_counting_summary(silent, 3, candidates, data);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    Timer loud("run", false);
    ::testing::internal::CaptureStdout();
    print_counting_summary(loud, 3, candidates, data);
    const std::string line = ::testing::internal::GetCapturedStdout();
    loud.silent = true;  // no timer line when the test ends
    // The figures follow from the set: the longer sequence has 9 - 7 = 2 windows, and three
    // windows on two strands make 6 hashes. What follows GMPS depends on the running time, so only
    // the text up to it is compared.
    const std::string expected =
        "cpu external: thread_count: 3, count: 2, motifs: 3, hash_length: 2, complementary: 1, "
        "prefix: 5, suffix: 3, hashes: 6, GMPS: ";
    EXPECT_EQ(line.substr(0, expected.size()), expected);
    EXPECT_NE(line.find(", time: "), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
}

TEST(CountingRuns, ThroughputFigure) {
    // 1000 motifs against 4,000,000 hashes are 4 billion tests, and 2 seconds for them give 2.0.
    EXPECT_DOUBLE_EQ(billions_of_tests_per_second(2.0, 1000.0, 4e6), 1000.0 * 1e-9 * 4e6 / 2.0);
    WorkerOverride override(5);
    EXPECT_EQ(worker_count(), 5u);
}
