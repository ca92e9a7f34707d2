// Counting through the subsets of each sequence's windows: the lattice sums of every kernel tier
// against the scalar twin and against their definition, the counts against a brute force over
// sets of very short sequences (both strands and forward, with left-out letters, masked motifs
// and whole sequences left out, codes in any order, at 1 to 3 workers), and which sets take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/cpu_features.hpp"
#include "codes/conversions.hpp"
#include "engine/window_subset_counter.hpp"
#include "finder/counting_run.hpp"
#include "support/brute_force.hpp"
#include "support/engine_inputs.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"
#include "support/workers.hpp"

namespace octamotif {
namespace {

using test_support::brute_force_count;
using test_support::random_motif;
using test_support::sample_candidates;
using test_support::set_with_n;
using test_support::windows_of;
using test_support::WorkerOverride;

TEST(SubsetSums, EveryKernelMatchesTheScalarTwinAndTheDefinition) {
    struct Case {
        uint32_t positions, first, last;
    };
    const std::vector<Case> cases = {{1, 0, 1}, {2, 0, 2}, {2, 1, 2}, {3, 1, 2}, {3, 0, 1}, {3, 0, 2},
                                     {4, 0, 4}, {5, 4, 5}, {5, 0, 5}, {6, 5, 6}, {3, 0, 0}};
    std::mt19937 rng(77);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.positions) + " positions, letters " + std::to_string(c.first) + " to " +
                     std::to_string(c.last));
        std::vector<int32_t> values(size_t{1} << (4 * c.positions));
        for (int32_t& v : values) v = static_cast<int32_t>(rng() % 2001) - 1000;
        std::vector<int32_t> expected = values;
        subset_sums_scalar(expected.data(), c.positions, c.first, c.last);
        if (c.positions <= 2) {
            // values[x] summed over every j whose letters in [first, last) are subsets of x's and
            // whose other letters equal x's.
            uint32_t summed = 0;
            for (uint32_t p = c.first; p < c.last; ++p) summed |= 0xFu << (4 * p);
            for (uint32_t x = 0; x < values.size(); ++x) {
                int64_t sum = 0;
                for (uint32_t j = 0; j < values.size(); ++j)
                    if ((j & ~summed) == (x & ~summed) && (j & x & summed) == (j & summed)) sum += values[j];
                ASSERT_EQ(expected[x], sum) << "at " << x;
            }
        }
        struct Kernel {
            IsaTier tier;
            void (*sums)(int32_t*, uint32_t, uint32_t, uint32_t);
        };
        for (const Kernel& k : {Kernel{IsaTier::scalar, subset_sums}, Kernel{IsaTier::avx2, subset_sums_avx2},
                                Kernel{IsaTier::avx512, subset_sums_avx512}}) {
            if (!tier_supported(k.tier)) continue;
            SCOPED_TRACE(tier_name(k.tier));
            std::vector<int32_t> got = values;
            k.sums(got.data(), c.positions, c.first, c.last);
            ASSERT_EQ(got, expected);
        }
    }
}

// Iterations that mask one motif after another, every count taken again through the window
// subsets, against a brute force after every step: sets of 10 letters on both strands and 13 on
// the forward one (six windows at most), with left-out letters and a sequence of N alone, windows
// masked one by one and whole sequences left out, the codes ascending and shuffled. The codes
// begin with one of a few pairs of letters, each of whose sums over the set is built anew.
THREADED_TEST(WindowSubsets, CountsMatchBruteForceAsMotifsAreMasked) {
    const uint32_t first_two[] = {0xFFu, 0x84u, 0x5Fu, 0x11u};  // NN, TG, RN, AA
    for (const bool complementary : {true, false}) {
        const size_t length = complementary ? 10 : 13;
        const uint32_t seed = complementary ? 41 : 42;
        const std::vector<std::string> texts = set_with_n(seed, 700, length);
        const SequenceSet set = parse_sequences(texts);
        const auto windows = windows_of(texts);
        std::vector<uint32_t> codes;
        for (const uint32_t code : sample_candidates(seed, 1500, {}))
            codes.push_back((first_two[code % 4] << 24) | (code & 0xFFFFFFu));
        codes.push_back(string_to_code("TGCRTCAW"));
        codes.push_back(string_to_code("NNNNNNNN"));
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        for (const auto& [workers, whole, shuffled] :
             {std::tuple{1u, false, false}, std::tuple{3u, false, true}, std::tuple{2u, true, false}}) {
            SCOPED_TRACE("complementary " + std::to_string(complementary) + " workers " + std::to_string(workers) +
                         " whole " + std::to_string(whole) + " shuffled " + std::to_string(shuffled));
            std::vector<uint32_t> asked = codes;
            if (shuffled) std::shuffle(asked.begin(), asked.end(), std::mt19937(seed));
            const WorkerOverride override_workers(workers);
            CountingSetup setup{0, 0, complementary};
            setup.window_subsets_above = 0;
            std::mt19937 rng(seed + workers);
            PreparedSet data, split;
            std::vector<uint32_t> counts, excluded;
            for (int step = 0; step < 4; ++step) {
                SCOPED_TRACE("step " + std::to_string(step));
                if (step > 0) excluded.push_back(random_motif(rng, windows, step % 2 ? 0.05 : 0.4));
                run_counting(setup, counts, set, asked, data, split, excluded, whole);
                ASSERT_TRUE(suits_window_subsets(data, 0));
                for (size_t i = 0; i < asked.size(); ++i)
                    ASSERT_EQ(counts[i], brute_force_count(windows, asked[i], complementary, excluded, whole))
                        << code_to_string(asked[i]);
            }
        }
    }
}

TEST(WindowSubsets, OnlyLargeSetsOfFewWindowsASequenceTakeThem) {
    struct Case {
        size_t length;
        bool complementary;
        const char* masked;  // "" for none
        int64_t above;
        bool suits;
        uint64_t most_terms = kMostSubsetTerms;
    };
    const std::vector<Case> cases = {
        {10, true, "", 0, true},           // three windows a strand
        {10, true, "", 200, false},        // no more sequences than the limit
        {11, true, "", 0, false},          // four a strand
        {13, false, "", 0, true},          // six on one strand
        {14, false, "", 0, false},         // seven
        {14, false, "NNNNNNNN", 0, true},  // every window masked
        {8, true, "", 199, true},          // one window a strand
        {9, true, "", 0, true, 200 * 15},  // four windows: 15 terms a sequence
        {9, true, "", 0, false, 200 * 15 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " letters, complementary " + std::to_string(c.complementary) +
                     ", masked " + c.masked + ", above " + std::to_string(c.above));
        std::mt19937 rng(static_cast<uint32_t>(c.length));
        std::vector<std::string> texts(200);
        for (std::string& t : texts)
            for (size_t k = 0; k < c.length; ++k) t += "ACGT"[rng() % 4];
        const SequenceSet set = parse_sequences(texts);
        std::vector<uint32_t> excluded;
        if (*c.masked) excluded.push_back(string_to_code(c.masked));
        PreparedSet data;
        prepare_set(test_support::make_params(5, 2, c.complementary, excluded), set, data);
        EXPECT_EQ(suits_window_subsets(data, c.above, c.most_terms), c.suits);
    }
}

}  // namespace
}  // namespace octamotif
