// The small-set counter against a brute-force count over the sequence texts, on seeded random
// sets across set widths from 1 to 8 words, both strand settings, grouped and scattered codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"

namespace octamotif {
namespace {

using test_support::brute_force_count;
using test_support::planted_set;
using test_support::sample_candidates;

TEST(SetCounter, MatchesBruteForceAcrossWidthsAndStrands) {
    struct Case {
        uint32_t seed;
        size_t sequences;
        size_t length;
    };
    const std::vector<Case> cases = {{1, 1, 8},    {2, 7, 30},   {3, 64, 40},  {4, 65, 25},
                                     {5, 130, 20}, {6, 256, 12}, {7, 300, 10}, {8, 512, 9}};
    for (const Case& c : cases) {
        const std::vector<std::string> texts = planted_set(c.seed, c.sequences, c.length, "TGCRTCAW", 0.5);
        const SequenceSet set = parse_sequences(texts);
        // Sorted sample plus codes that stress the lattice: all-N tails, all-N heads, exact words.
        std::vector<uint32_t> codes = sample_candidates(c.seed, 1500,
                                                        {0x11111111u, 0xFFFFFFFFu, 0x1111FFFFu, 0xFFFF1111u,
                                                         string_to_code("TGCRTCAW"), string_to_code("NNNNNNNA")});
        for (const bool complementary : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(c.seed) + " complementary " + std::to_string(complementary));
            const BitsetTable table(set, complementary);
            BitsetCounter grouped(table);
            std::vector<uint32_t> counts(codes.size());
            grouped.count(codes.data(), codes.size(), counts.data());
            // The same codes in a scattered order reuse stale tail sets if a head change is missed.
            std::vector<uint32_t> shuffled = codes;
            std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(c.seed));
            BitsetCounter scattered(table);
            for (size_t i = 0; i < codes.size(); ++i) {
                const uint32_t expected = brute_force_count(texts, codes[i], complementary, {}, false);
                ASSERT_EQ(counts[i], expected) << code_to_string(codes[i]);
                ASSERT_EQ(scattered.count_one(shuffled[i]),
                          brute_force_count(texts, shuffled[i], complementary, {}, false))
                    << code_to_string(shuffled[i]);
            }
        }
    }
}

TEST(SetCounter, EmptyPositionsCountZeroAndSizesAreChecked) {
    const std::vector<std::string> texts = {"ACGTACGTAC", "AAAAAAAA", "ACG"};
    const SequenceSet set = parse_sequences(texts);
    const BitsetTable table(set, true);
    BitsetCounter worker(table);
    EXPECT_EQ(worker.count_one(0x0FFFFFFFu), 0u);                 // empty first position
    EXPECT_EQ(worker.count_one(0xFFFFFFF0u), 0u);                 // empty last position
    EXPECT_EQ(worker.count_one(0xFFFFFFFFu), 2u);                 // the 3-nt sequence has no window
    EXPECT_EQ(worker.count_one(string_to_code("TTTTTTTT")), 1u);  // AAAAAAAA on the other strand
    EXPECT_TRUE(BitsetTable::supports(kMaxBitsetSequences));
    EXPECT_FALSE(BitsetTable::supports(kMaxBitsetSequences + 1));
}

}  // namespace
}  // namespace octamotif
