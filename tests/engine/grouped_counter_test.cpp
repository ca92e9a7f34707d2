// The occurrence counters (grouped and direct) against a direct scan of every window and against
// each other.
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
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

// Engines

TEST(Engines, ExampleSetEveryPrefix) {
    // Both strands count here, and AAAACCCC read backwards on the other strand is GGGGTTTT. Each
    // of those two motifs is therefore found in both sequences and counts 2. AAACCCCA is the
    // second window of the nine-letter sequence and TGGGGTTT its reverse complement, so each
    // counts 1.
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT"});
    const std::vector<std::pair<const char*, uint32_t>> cases = {{"AAAACCCC", 2}, {"GGGGTTTT", 2}, {"AAACCCCA", 1},
                                                                 {"TGGGGTTT", 1}, {"NNNNNNNN", 2}, {"RRRRNNNN", 2},
                                                                 {"CCCCCCCC", 0}};
    // A count may not depend on how many letters the bounds table resolves. The data is prepared
    // again for each prefix because its table is built for that length, and a counter must be
    // given the prefix its data was prepared with.
    for (uint32_t prefix = 1; prefix <= 7; ++prefix) {
        SCOPED_TRACE(prefix);
        PreparedSet data;
        prepare_set(make_params(prefix, 3, true), set, data);
        for (const ScanKernels* kernels : available_kernels()) {
            // Both counters work on the same prepared arrays, so a difference between them comes
            // from the way they count and not from the input.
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

// The third sequence holds AAAACCCC twice but adds only one, and GGGGTTTT adds one through its
// reverse complement, which gives 3 sequences.
TEST(Engines, MaskedWindowsNeverCount) {
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT", "AAAACCCCAAAACCCC"});
    PreparedSet data;
    prepare_set(make_params(3, 2, true), set, data);
    DirectCounter finder(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, 3);
    EXPECT_EQ(finder.count_motif(code("AAAACCCC")), 3u);  // several windows count once
    // A sequence id of 0 marks a window as masked. Codes and bounds stay as they were, so the
    // ranges still lead to these windows and the id alone must keep them out. The counter was
    // built before the ids changed, so this also needs it to read the ids at counting time.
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
    // Sixty texts of 40 letters give 60 x 33 = 1980 windows over two letters. Even a prefix of
    // three letters, with 8 exact values, leaves about 250 windows in a range, well over the 100
    // codes at which narrowing matters.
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
        for (uint32_t word = 0; word < 256; ++word) {
            uint32_t motif = 0;
            // Each bit of the word picks one of two single-nucleotide letters, and bit 0 lands in
            // the first position. Word 1 gives 0x81111111.
            for (int k = 0; k < 8; ++k) motif = (motif << 4) | ((word >> k) & 1 ? 8u : 1u);
            // The first two letters are replaced and the six exact ones kept, so word 1 gives
            // 0x1F111111. The third form below opens only the first letter, giving 0xF1111111.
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
        // The sets grow with the seed to 40, 50 and 60 sequences. The second one uses three
        // letters only, which makes repeated windows more likely.
        const auto set = random_set(rng, 30 + seed * 10, 70, seed == 2 ? "ACT" : "ACGT");
        const auto windows = windows_of(set);
        const auto candidates = random_candidates(rng, windows);
        for (bool complementary : {true, false}) {
            std::vector<uint32_t> expected;
            // The brute-force counts depend on the strands but not on prefix or suffix, so they
            // are made once and serve all 7 x 4 = 28 combinations below.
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
                        // Two grouped counters run side by side because a counter keeps work from
                        // one call to the next. This one is never told what follows, while the
                        // other gets the hint, and neither may disturb the other's state.
                        GroupedCounter spec_order(data.codes, data.sequence_ids, data.count, data.bounds_by_mask,
                                                  prefix, suffix, *kernels);
                        GroupedCounter look_ahead(data.codes, data.sequence_ids, data.count, data.bounds_by_mask,
                                                  prefix, suffix, *kernels);
                        for (size_t i = 0; i < candidates.size(); ++i) {
                            const uint32_t m = candidates[i];
                            // The hint says whether the next candidate has the same head: the XOR
                            // leaves only differing bits, and the mask drops those outside the
                            // head. The last candidate has no successor, so its hint is false.
                            const bool continues =
                                i + 1 < candidates.size() && ((m ^ candidates[i + 1]) & look_ahead.head_mask) == 0;
                            ASSERT_EQ(finder.count_motif(m), expected[i]) << code_to_string(m);
                            ASSERT_EQ(finder.has_occurrence(m), expected[i] != 0) << code_to_string(m);
                            ASSERT_EQ(spec_order.count_motif(m), expected[i]) << code_to_string(m);
                            ASSERT_EQ(look_ahead.count_motif(m, continues), expected[i]) << code_to_string(m);
                        }
                    }
                    std::vector<uint32_t> counts;
                    // The counting run over the whole list must give the same numbers in the order
                    // of the candidates.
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
    // After shuffling, neighbours seldom share a head, so results kept for the previous head must
    // be recognised as belonging to another one.
    std::shuffle(candidates.begin(), candidates.end(), rng);
    for (uint32_t suffix : {2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " suffix " + std::to_string(suffix));
        PreparedSet data;
        // A prefix of 5 and a suffix of 3 add up to the eight letters of a motif, while 4 and 2
        // leave two letters between them. The loop thus covers both arrangements.
        prepare_set(make_params(suffix == 3 ? 5 : 4, suffix, true), set, data);
        GroupedCounter external(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix, suffix);
        DirectCounter direct(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix);
        for (uint32_t m : candidates) {
            ASSERT_EQ(external.count_motif(m), direct.count_motif(m)) << code_to_string(m);
            // merge path explicitly, after precalculating the motif's head
            external.precalc(m & external.head_mask);
            // This call gets no head to prepare, so it depends on the precalc call just before it
            // having been made for the head of this same motif.
            ASSERT_EQ(external.occurrence_by_precalc(m), direct.count_motif(m)) << code_to_string(m);
        }
        // the counting run over the unordered list
        std::vector<uint32_t> counts;
        // Counts come back by position in the list given, so counts[i] belongs to candidates[i]
        // even though the list is not in code order.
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
    // With a prefix of 3, a suffix of 5 just fills the eight letters. From 6 on the two overlap,
    // as 3 + 6 = 9, and the count must still come out right.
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

// When the prefix covers the head, a head's flag sets are united from sets kept per nucleotide of
// its last two positions and shared by heads with the same first positions; with arrays by
// nucleotide, a stem whose third letter is degenerate unites those of its nucleotides. Every
// letter 3, 4 and 5 over a few stems, tails and both orders, both ways, against brute force.
TEST(Engines, HeadsSharingTheirFirstPositionsMatchBruteForce) {
    const uint32_t seed = 53;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 60, 80);
    const auto windows = windows_of(set);
    std::vector<uint32_t> candidates;
    for (int stem = 0; stem < 3; ++stem) {
        // A sequence may be too short to have a window, and taking a remainder by its size of zero
        // would be undefined, so another is drawn until one has windows.
        const std::vector<uint32_t>* sequence = &windows[rng() % windows.size()];
        while (sequence->empty()) sequence = &windows[rng() % windows.size()];
        const uint32_t window = (*sequence)[rng() % sequence->size()];
        // Fifteen values for each of three letters make 3375 heads per stem. Each head gets an
        // exact tail, the open tail NNN and a mixed one, so a head's flag sets are used by more
        // than one tail.
        for (uint32_t l3 = 1; l3 < 16; ++l3)
            for (uint32_t l4 = 1; l4 < 16; ++l4)
                for (uint32_t l5 = 1; l5 < 16; ++l5)
                    for (const uint32_t tail : {window & 0xFFFu, 0xFFFu, 0x5F3u}) {
                        // The first two letters come from a real window and the next three are
                        // replaced, so many of the heads do occur in the set.
                        const uint32_t head = (window & 0xFF000000u) | (l3 << 20) | (l4 << 16) | (l5 << 12);
                        candidates.push_back(head | tail);
                    }
    }
    std::sort(candidates.begin(), candidates.end());
    // Two stems can draw windows with the same first two letters and so repeat candidates. Sorting
    // first brings equal codes together, which unique needs, and also gives the code order of the
    // first round.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::unordered_map<uint32_t, uint32_t> expected;
    // The expected counts are keyed by motif and not by position, because the list is shuffled
    // later.
    for (const uint32_t candidate : candidates) expected[candidate] = brute_force_count(windows, candidate, true);
    PreparedSet data;
    prepare_set(make_params(6, 3, true), set, data);
    for (const bool shuffled : {false, true}) {
        // The shuffle works in place and the code order is gone afterwards, so the ordered round
        // has to come first.
        if (shuffled) std::shuffle(candidates.begin(), candidates.end(), rng);
        for (const bool by_nucleotide : {false, true})
            for (const ScanKernels* kernels : available_kernels()) {
                SCOPED_TRACE(std::string(shuffled ? "shuffled" : "in code order") +
                             (by_nucleotide ? ", by nucleotide, " : ", ") + kernels->name);
                GroupedCounter engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, 6, 3, *kernels);
                // The choice of arrays by nucleotide is made on a new counter before its first
                // count, so no sets of the other kind are left in it.
                if (by_nucleotide) engine.pin_by_nucleotide();
                for (size_t i = 0; i < candidates.size(); ++i) {
                    const bool continues =
                        i + 1 < candidates.size() && ((candidates[i] ^ candidates[i + 1]) & engine.head_mask) == 0;
                    ASSERT_EQ(engine.count_motif(candidates[i], continues), expected[candidates[i]])
                        << code_to_string(candidates[i]);
                }
            }
    }
}

// Stems of degenerate letters over a set whose windows outnumber the words of the arrays: with
// arrays by nucleotide, a stem whose third letter is degenerate is united from the arrays of its
// nucleotides, which the stems of one nucleotide there left. Every letter 3, 4 and 5 after NN,
// in code order as the sweep takes them, against brute force.
TEST(Engines, StemsUnitedFromTheirNucleotidesMatchBruteForce) {
    std::mt19937 rng(54);
    const auto set = random_set(rng, 300, 300);
    const auto windows = windows_of(set);
    std::vector<uint32_t> candidates;
    // In rising code order a degenerate third letter comes after the single nucleotides it
    // contains. Letter 3, for example, is 1 | 2 and follows both, so their arrays can already be
    // there when it is united.
    for (uint32_t l3 = 1; l3 < 16; ++l3)
        for (uint32_t l4 = 1; l4 < 16; ++l4)
            for (uint32_t l5 = 1; l5 < 16; ++l5)
                candidates.push_back(0xFF000000u | (l3 << 20) | (l4 << 16) | (l5 << 12) | 0x5F3u);
    PreparedSet data;
    prepare_set(make_params(6, 3, true), set, data);
    for (const ScanKernels* kernels : available_kernels()) {
        SCOPED_TRACE(kernels->name);
        GroupedCounter engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, 6, 3, *kernels);
        engine.pin_by_nucleotide();
        // The hint is true for each candidate, although no two of them share their first five
        // letters and the last has no successor. The hint may only save work and must not change a
        // count.
        for (const uint32_t candidate : candidates)
            ASSERT_EQ(engine.count_motif(candidate, true), brute_force_count(windows, candidate, true))
                << code_to_string(candidate);
    }
}
