// The prepared set: the bounds table against a plain construction, at any worker count, and the
// limits of what the engine can address.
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
#include "support/codes.hpp"
#include "support/engine_inputs.hpp"
#include "support/recording_observer.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

// Prepared data and bounds table

TEST(BoundsTable, WorkedExamplePrefix2) {
    // Nine letters give two windows, ACGTACGT and CGTACGTA, already in code order. The ranges
    // below can therefore be worked out by hand.
    const auto set = parse_sequences({"ACGTACGTA"});
    for (uint32_t workers : {1u, 2u, 3u}) {
        SCOPED_TRACE(workers);
        // The override holds until the end of this pass of the loop, so the preparation below runs
        // with the given number of workers.
        WorkerOverride override(workers);
        PreparedSet data;
        prepare_set(make_params(2, 0, false), set, data);
        // Two windows are followed by seven zero codes. These pad the end of the array and are not
        // windows, so no range may reach them.
        ASSERT_EQ(data.codes.size(), 9u);
        EXPECT_EQ(code_to_string(data.codes[0]), "ACGTACGT");
        EXPECT_EQ(code_to_string(data.codes[1]), "CGTACGTA");
        // A two-letter pattern sits in the top eight bits of its code, and the shift brings it
        // down to the index used by a table of prefix 2.
        auto entry = [&](const char* two) { return data.bounds_by_mask.ranges(string_to_code(two) >> 24); };
        using R = std::vector<RangeBounds>;
        // A range runs from its first index up to but not including its last. NN is one range over
        // both windows, while MS, which matches through AC and CG, stays as two touching ranges. A
        // pattern that meets no window, or has an empty letter, gives an empty list.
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
    // With no windows the fully open pattern still has one range, of length zero, while the other
    // patterns have no range at all. Code that walks the ranges must cope with both forms.
    EXPECT_EQ(data.bounds_by_mask.ranges(0xFFF), (std::vector<RangeBounds>{{0, 0}}));
    for (uint32_t pattern = 0; pattern < 0xFFF; ++pattern) ASSERT_TRUE(data.bounds_by_mask.ranges(pattern).empty());
    GroupedCounter engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, 3, 2);
    for (const char* m : {"NNNNNNNN", "ACGTACGT", "AAAAAAAA"}) EXPECT_EQ(engine.count_motif(code(m)), 0u);
    // The window count of a sequence is its length less 7 and is not cut off at zero: 3 - 7 = -4
    // and 6 - 7 = -1. A sum over sequences has to leave the negative ones out.
    EXPECT_EQ(data.window_counts, (std::vector<int32_t>{-4, -1}));
}

TEST(BoundsTable, FastEqualsPlainOnRandomSets) {
    for (uint32_t prefix = 1; prefix <= 6; ++prefix) {
        const uint32_t seed = 1000 + prefix;
        SCOPED_TRACE("seed " + std::to_string(seed) + " prefix " + std::to_string(prefix));
        std::mt19937 rng(seed);
        const auto set = random_set(rng, 40, 60, prefix >= 5 ? "ACGT" : "ACT");
        PreparedSet data;
        prepare_set(make_params(prefix, 0, true), set, data);
        const PlainBounds plain = plain_level_pass(data.codes, prefix);
        const uint32_t patterns = number_of_codes(prefix);
        std::vector<uint32_t> chosen;
        // Up to prefix 4 there are at most 65,536 patterns and each is compared. Prefix 5 has
        // 1,048,576 and prefix 6 has 16,777,216, so those are sampled.
        if (prefix <= 4) {
            for (uint32_t i = 0; i < patterns; ++i) chosen.push_back(i);
        } else {
            // Uniform patterns often contain an empty letter, about 28% of them at prefix 5 and
            // 32% at prefix 6. They check that such patterns stay without ranges, and the second
            // sample covers the ones that can match.
            for (int k = 0; k < 2000; ++k) chosen.push_back(rng() % patterns);
            for (int k = 0; k < 2000; ++k) {  // patterns without zero positions, mostly narrow
                uint32_t h = 0;
                for (uint32_t j = 0; j < prefix; ++j) h = (h << 4) | (rng() % 2 ? 1u << (rng() % 4) : 1 + rng() % 15);
                chosen.push_back(h);
            }
            // The last pattern is N in each position and the widest of all, and random draws would
            // hardly ever hit it.
            chosen.push_back(patterns - 1);
        }
        for (uint32_t i : chosen) {
            const auto fast = data.bounds_by_mask.ranges(i);
            // Lists are compared range by range, so the order and the splitting of ranges must
            // agree as well as the windows they cover.
            const auto reference = plain_entry(plain, i);
            ASSERT_EQ(fast, reference) << "pattern " << i;
        }
    }
}

THREADED_TEST(BoundsTable, SameTableForAnyWorkerCount) {
    std::mt19937 rng(77);
    const auto set = random_set(rng, 30, 80);
    PreparedSet one;
    prepare_set(make_params(4, 0, true), set, one);
    for (uint32_t threads : {2u, 3u, 7u}) {
        BoundsTable table;
        // The table is built directly from codes that are already prepared, so only the number of
        // threads differs between the two tables.
        build_bounds_table(one.codes, 4, threads, table);
        // The ranges may be written into the scratch space passed in. Both results are alive at
        // the same time in the comparison, so each needs a buffer of its own.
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
    // AAAACCCCA holds the motif directly and GGGGTTTT holds it on the other strand. The window
    // AAACCCCA does not match on either strand, yet it goes too, because here the whole sequence
    // is dropped. Only the seven trailing zeros remain.
    EXPECT_EQ(data.codes, std::vector<uint32_t>(7, 0));  // both sequences contain the motif
    // These numbers follow from the lengths alone, 9 - 7, 8 - 7 and 3 - 7, and stay the same when
    // the windows themselves are dropped.
    EXPECT_EQ(data.window_counts, (std::vector<int32_t>{2, 1, -4}));
    EXPECT_EQ(data.count, 3);
    EXPECT_EQ(data.prefix, 5u);
    EXPECT_EQ(data.suffix, 3u);
    EXPECT_TRUE(data.complementary);
    PreparedSet split;
    prepare_split_set(make_params(5, 3, true), set, split);
    EXPECT_EQ(split.codes, std::vector<uint32_t>(7, 0));  // empty list keeps nothing
    // The same object is prepared a second time, and the empty result of the split must be fully
    // replaced.
    prepare_set(make_params(5, 3, true), set, split);
    // The sequences have 2 + 1 = 3 windows, and the third is too short for one. With both strands
    // each window is stored twice, which makes 6 codes before the seven zeros.
    EXPECT_EQ(split.codes.size(), 6u + 7);
}

TEST(EngineLimits, PrefixAndSuffixRefused) {
    struct Case {
        // The values are signed and 64 bits wide so that -1 reaches the check as a negative number
        // and does not wrap to a large positive one.
        int64_t prefix, suffix;
        const char* key;  // nullptr: accepted
    };
    // The limits differ at the lower end: a suffix of 0 is accepted, a prefix of 0 is not. Both
    // end at 7, with 8 as the first value refused.
    const std::vector<Case> cases = {{1, 0, nullptr},       {7, 7, nullptr},       {5, 3, nullptr},
                                     {0, 3, "prefix_size"}, {8, 3, "prefix_size"}, {-1, 3, "prefix_size"},
                                     {5, 8, "suffix_size"}, {5, -1, "suffix_size"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.prefix) + "/" + std::to_string(c.suffix));
        if (!c.key) {
            EXPECT_NO_THROW(check_engine_lengths(c.prefix, c.suffix));
            continue;
        }
        try {
            check_engine_lengths(c.prefix, c.suffix);
            // This is reached only when nothing was thrown. The exception is caught by hand
            // because its message is examined: it must name the parameter and its allowed range.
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
    // All three refusals come before the data is touched, so a failed preparation leaves the
    // object as it was.
    EXPECT_TRUE(data.codes.empty());
}

TEST(EngineLimits, SetsBeyondSixteenBitCountsCountExactly) {
    // Many short sequences on both sides of 65,535, with a motif planted in a known share: every
    // count against a brute-force count, the planted motif's among them.
    const uint32_t planted = code("TGCRTCAW");
    const std::vector<uint32_t> candidates = sample_candidates(3, 120, {planted, code("NNNNNNNN"), code("ACGTACGT")});
    // The sizes are the largest value 16 bits can hold, the first one beyond it, and one close to
    // twice that.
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
        // The binary search needs the candidates in code order, and it finds the right entry only
        // because the planted motif was put in the list above.
        const size_t at = std::lower_bound(candidates.begin(), candidates.end(), planted) - candidates.begin();
        EXPECT_GT(counts[at], n / 3) << "the planted motif is in about 40% of the sequences";
        // NNNNNNNN is in each sequence, so its count is the size of the set. A 16-bit count would
        // show 0 for 65,536 sequences and 65,464 for 131,000.
        EXPECT_EQ(counts[std::lower_bound(candidates.begin(), candidates.end(), code("NNNNNNNN")) - candidates.begin()],
                  n);
    }
}

TEST(EngineLimits, WhatCannotBeAddressedIsRefusedWithItsNumbers) {
    SequenceSet huge;  // lengths alone: the check comes before any nucleotide is read
    huge.count = 3;
    // Each length fits a signed 32-bit number, but the windows together do not: 3 x (2,000,000,000
    // - 7) = 5,999,999,979. The message must carry that exact total, so the sum has to be taken in
    // a wider type.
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
        // The limit is widened before 1 is added, because the sum, 2147483648, no longer fits a
        // signed 32-bit integer.
        check_sequence_limit(int64_t{kMaxSequences} + 1);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("2147483648"), std::string::npos) << e.what();
    }
    std::vector<uint32_t> counts;
    const PreparedSet unprepared;  // counting refuses data that was never prepared
    EXPECT_THROW(count_all(counts, {code("AAAAAAAA")}, unprepared), std::invalid_argument);
}

// Masking a motif in prepared data while taking its split data masks as mask_motif_windows does,
// and the split data is the one the set gives for that motif, less the windows earlier motifs
// took: the same windows in code order, whether the data was prepared without the earlier motifs
// or had them masked in place, at any worker count and on both strands or one.
THREADED_TEST(SplitWindows, TakenFromTheDataAsTheSetGivesThem) {
    std::mt19937 rng(404);
    const auto set = random_set(rng, 60, 120);
    // The two motifs overlap: a window starting with TGC belongs to both. Such windows must go to
    // the earlier motif and be absent from the newest motif's split data.
    const uint32_t earlier = code("TGNNNNNN"), newest = code("NGCNNNNN"), split_prefix = 5;
    for (const bool complementary : {true, false}) {
        PreparedSet full_split;
        prepare_split_set(make_params(split_prefix, 3, complementary, {newest}), set, full_split);
        // Expected: the set's windows of the newest motif that no earlier one took.
        std::vector<uint32_t> codes, ids;
        // Adding the padding to the index, not subtracting it from the size, avoids unsigned
        // wrap-around, and it keeps the trailing zeros from being taken for windows.
        for (size_t i = 0; i + kTrailingZeros < full_split.codes.size(); ++i)
            if (!window_matches_motif(full_split.codes[i], earlier, complementary)) {
                codes.push_back(full_split.codes[i]);
                ids.push_back(full_split.sequence_ids[i]);
            }
        ASSERT_GT(codes.size(), 20u);
        // If the earlier motif took nothing, the test would pass without checking that its windows
        // are left out.
        ASSERT_LT(codes.size(), full_split.codes.size() - kTrailingZeros) << "the earlier motif takes some";
        // The expected arrays get the same zero padding as prepared data, so they can be compared
        // whole and passed to the table builder below.
        codes.resize(codes.size() + kTrailingZeros, 0);
        ids.resize(ids.size() + kTrailingZeros, 0);
        for (const bool masked_in_place : {false, true}) {
            PreparedSet data;
            if (masked_in_place) {
                prepare_set(make_params(6, 3, complementary), set, data);
                mask_motif_windows(data, earlier, complementary);
            } else {
                prepare_set(make_params(6, 3, complementary, {earlier}), set, data);
            }
            for (const uint32_t workers : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(complementary ? "both strands" : "forward") +
                             (masked_in_place ? ", masked in place, " : ", prepared without, ") +
                             std::to_string(workers) + " workers");
                WorkerOverride override(workers);
                // Masking changes the data, so each worker count starts from new copies: one for
                // the combined step and one for masking alone.
                PreparedSet split, masked = data, reference = data;
                mask_and_take_split_windows(masked, set, newest, split_prefix, split);
                mask_motif_windows(reference, newest, complementary);
                // Masking shows in the sequence ids, so the combined step must have masked exactly
                // the windows that masking alone does.
                EXPECT_EQ(masked.sequence_ids, reference.sequence_ids);
                EXPECT_EQ(masked.window_counts, reference.window_counts);
                // Equal codes may hold their sequences in another order: the set's split data of
                // fewer than 256 windows is sorted by a comparison sort.
                ASSERT_EQ(split.codes, codes);
                std::vector<std::pair<uint32_t, uint32_t>> got, expected;
                for (size_t i = 0; i < codes.size(); ++i) {
                    got.emplace_back(split.codes[i], split.sequence_ids[i]);
                    expected.emplace_back(codes[i], ids[i]);
                }
                // Sorting the pairs of code and sequence id removes the order within equal codes
                // but still checks that each window kept its own sequence.
                std::sort(got.begin(), got.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(got, expected);
                // Sequence count and window counts describe the full set, not the windows taken,
                // so they match the split made from the set even though that one holds more
                // windows.
                EXPECT_EQ(split.count, full_split.count);
                EXPECT_EQ(split.prefix, split_prefix);
                EXPECT_EQ(split.complementary, complementary);
                EXPECT_EQ(split.window_counts, full_split.window_counts);
                PreparedSet expected_table;
                // The reference table is built by one worker from the expected codes, with the
                // split's prefix of 5 and not the 6 of the data it was taken from.
                expected_table.codes = codes;
                build_bounds_table(expected_table.codes, split_prefix, 1, expected_table.bounds_by_mask);
                // Five letters make 2^20 patterns, and a step of 997 samples 1052 of them. The
                // step is odd, so the last letter takes all 16 values, the empty one included.
                for (uint32_t pattern = 0; pattern < (1u << 20); pattern += 997)
                    ASSERT_EQ(split.bounds_by_mask.ranges(pattern), expected_table.bounds_by_mask.ranges(pattern))
                        << "pattern " << pattern;
            }
        }
    }
}
