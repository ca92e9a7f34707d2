// The window records of a set: forward and reverse codes, sorting, short sequences.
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

// Window codes

TEST(WindowCodes, ForwardAndReverseCodes) {
    const auto set = parse_sequences({"ACGTACGT"});
    const auto forward = window_records(set.nucleotides.data(), 1, 0, false);
    const auto reverse = window_records(set.nucleotides.data(), 1, 0, true);
    ASSERT_EQ(forward.size(), 1u);
    // Each letter takes four bits with one bit set, the first letter highest: A is 1, C is 8, G is
    // 4 and T is 2, so ACGT reads 1842. Codes therefore sort in the order A, T, G, C, not
    // alphabetically.
    EXPECT_EQ(forward[0].code, 0x18421842u);
    // The sequence was passed as number 0 and the record holds 1: ids in the records count from
    // one.
    EXPECT_EQ(forward[0].sequence_id, 1u);
    EXPECT_EQ(reverse[0].code, 0x18421842u);  // its own reverse complement
    // The second argument is a number of windows, length minus 7, so it is zero or negative for a
    // sequence shorter than eight letters; such a sequence must give no records.
    EXPECT_TRUE(window_records(set.nucleotides.data(), 0, 0, false).empty());
    EXPECT_TRUE(window_records(set.nucleotides.data(), -3, 0, false).empty());

    std::mt19937 rng(7);
    const auto random = random_set(rng, 5, 40);
    size_t start = 0;
    for (int32_t s = 0; s < random.count; ++s) {
        const int32_t w = random.lengths[s] - 7;
        const auto f = window_records(random.nucleotides.data() + start, w, static_cast<uint32_t>(s), false);
        const auto r = window_records(random.nucleotides.data() + start, w, static_cast<uint32_t>(s), true);
        // Record i of both calls belongs to the same window, so the reverse records follow the
        // forward positions and are not listed from the far end.
        for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(r[i].code, reverse_complement(f[i].code));
        // The letters of all sequences lie end to end without a separator, so the start moves on
        // by the full length, not by the number of windows.
        start += static_cast<size_t>(random.lengths[s]);
    }
}

TEST(WindowCodes, ExampleSetModes) {
    // The first sequence has two windows and the second has one, GGGGTTTT, the reverse complement
    // of AAAACCCC. Both strands thus give six records, and the two sequences share two of the
    // codes.
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT"});
    struct Case {
        const char* name;
        bool complementary;
        std::vector<uint32_t> motifs;
        bool exclude, whole;
        std::vector<std::string> codes;
        std::vector<std::multiset<uint32_t>> id_groups;  // ids per run of equal codes
    };
    // With exclude set, windows that match a motif are dropped; without it, only those are kept.
    // On both strands a match on either one decides for both records: AAAANNNN matches AAAACCCC,
    // so GGGGTTTT goes or stays with it. With whole set, one matching window decides for its
    // entire sequence, which is why excluding per sequence leaves nothing here. An empty list
    // matches nothing, so keeping by it gives no records.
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
        // The vectors start with a stale entry to show that the call replaces their content
        // instead of appending to it.
        std::vector<uint32_t> codes{99}, ids{99};
        sorted_window_codes(set.nucleotides, set.count, set.lengths, c.complementary, c.motifs, c.exclude, c.whole,
                            codes, ids);
        // Seven zero entries follow the records in both vectors, even when there are no records at
        // all.
        ASSERT_EQ(codes.size(), c.codes.size() + 7);
        ASSERT_EQ(ids.size(), c.codes.size() + 7);
        for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(code_to_string(codes[i]), c.codes[i]);
        for (size_t i = c.codes.size(); i < codes.size(); ++i) EXPECT_EQ(codes[i] | ids[i], 0u);
        size_t i = 0;
        // The index i runs on across the groups, so each group covers the next run of equal codes;
        // the order of ids within a run is left open here.
        for (const auto& group : c.id_groups) {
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
    // The two calls differ only in the last flag, and together they give the unsorted records of
    // both strands.
    std::vector<WindowRecord> records;
    append_window_records(set.nucleotides, set.count, set.lengths, true, {}, records, true, false, false);
    append_window_records(set.nucleotides, set.count, set.lengths, true, {}, records, true, false, true);
    ASSERT_GT(records.size(), 1000u) << "seed " << seed;
    ASSERT_EQ(codes.size(), records.size() + 7);
    // The seven closing zeros are left out, since a zero after the last code would break the
    // ascending order.
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end() - 7));
    // Comparing pairs shows that each id moved with its code during the sort, and a multiset also
    // catches a lost or doubled record.
    std::multiset<std::pair<uint32_t, uint32_t>> expected, got;
    for (const WindowRecord& r : records) expected.insert({r.code, r.sequence_id});
    for (size_t i = 0; i < records.size(); ++i) got.insert({codes[i], ids[i]});
    EXPECT_EQ(got, expected);
}

TEST(WindowCodes, ShortSequencesAndEmptySet) {
    const auto set = parse_sequences({"ACGTACG", "ACGTACGT", "", "ACG"});
    std::vector<uint32_t> codes, ids;
    sorted_window_codes(set.nucleotides, set.count, set.lengths, true, {}, true, false, codes, ids);
    // Only the second sequence reaches eight letters: one window on two strands makes two records.
    // Their id is 2 because sequences that are too short still take a number.
    ASSERT_EQ(codes.size(), 2u + 7);
    EXPECT_EQ(ids[0], 2u);
    EXPECT_EQ(ids[1], 2u);
    const SequenceSet empty;
    // The vectors still hold nine entries from the call before and must shrink to the seven zeros.
    sorted_window_codes(empty.nucleotides, empty.count, empty.lengths, true, {}, true, false, codes, ids);
    EXPECT_EQ(codes, std::vector<uint32_t>(7, 0));
    EXPECT_EQ(ids, std::vector<uint32_t>(7, 0));
}

THREADED_TEST(WindowCodes, WorkersMakeTheRecordsOfALargeSetInTheOrderOfOne) {
    // Above a million letters the records are made by the workers in chunks of sequences, and
    // above a million records the workers share the sort: the codes and their ids must come out
    // exactly as one thread makes them, equal codes in the same order of sequences, for every
    // filter mode and with left-out letters.
    std::mt19937 rng(2027);
    auto set = random_set(rng, 8500, 260);
    // The set must pass 1,048,576 letters, or the records would not be made in chunks and the
    // comparison would show nothing about them.
    ASSERT_GT(set.nucleotides.size(), size_t{1} << 20);
    set.left_out.assign(set.nucleotides.size(), 0);
    // Marked letters are 97 apart in the joined text, so a window of eight holds at most one.
    for (size_t i = 0; i < set.left_out.size(); i += 97) set.left_out[i] = 1;
    struct Mode {
        bool complementary, exclude, whole;
        std::vector<uint32_t> motifs;
    };
    // In uniformly random text ACGNNNNN matches one window in 64, enough to touch nearly every
    // long sequence. The modes that decide for whole sequences use ACGTACGN, one in 16,384, so
    // that both outcomes occur.
    const std::vector<Mode> modes = {
        {true, true, false, {}},
        {true, true, false, {code("ACGNNNNN"), code("TTWTNNNN")}},
        {true, false, false, {code("ACGNNNNN")}},
        {true, true, true, {code("ACGTACGN")}},
        {false, true, false, {code("ACGNNNNN")}},
        {false, false, true, {code("ACGTACGN")}},
    };
    for (size_t m = 0; m < modes.size(); ++m) {
        const Mode& mode = modes[m];
        SCOPED_TRACE("mode " + std::to_string(m));
        std::vector<uint32_t> one_codes, one_ids;
        {
            // The inner braces end this override before the next ones are made.
            WorkerOverride one(1);
            sorted_window_codes(set.nucleotides, set.count, set.lengths, mode.complementary, mode.motifs, mode.exclude,
                                mode.whole, one_codes, one_ids, set.left_out);
        }
        for (const uint32_t workers : {2u, 3u}) {
            WorkerOverride override(workers);
            std::vector<uint32_t> codes, ids;
            sorted_window_codes(set.nucleotides, set.count, set.lengths, mode.complementary, mode.motifs, mode.exclude,
                                mode.whole, codes, ids, set.left_out);
            // The vectors are compared entry by entry, so a changed order among equal codes fails
            // too, which a comparison of multisets would miss.
            ASSERT_EQ(codes, one_codes) << workers << " workers";
            ASSERT_EQ(ids, one_ids) << workers << " workers";
        }
    }
}
