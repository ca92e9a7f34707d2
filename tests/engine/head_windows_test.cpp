// The live windows of a head with every tail against a direct scan of every window: random heads
// (positions 1 to 4) and tails of any degeneracy, on both strands and forward, with a masked
// motif; a tail with an empty letter has none.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codes/conversions.hpp"
#include "engine/head_windows.hpp"
#include "engine/prepared_set.hpp"
#include "engine/window_census.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Half the draws are a single nucleotide and the other half any of the 15 letters that are not
// empty. Purely uniform letters would be exact only 4 times in 15, and narrow motifs would be
// rare. Zero is never drawn, because an empty letter is tested separately.
uint32_t random_letter(std::mt19937& rng) { return rng() % 2 ? 1u << (rng() % 4) : 1 + rng() % 15; }

TEST(HeadWindows, GiveTheLiveWindowsOfEveryTail) {
    struct Case {
        uint32_t sequences;
        uint32_t length;
        bool complementary;
    };
    const uint32_t masked = string_to_code("ACGTNNNN");
    // The two shapes hold a similar number of windows per strand: 3000 x 13 = 39,000 and 1200 x 38
    // = 45,600.
    for (const Case& c : {Case{3000, 20, true}, Case{1200, 45, false}}) {
        SCOPED_TRACE(std::to_string(c.sequences) + " x " + std::to_string(c.length) + " complementary " +
                     std::to_string(c.complementary));
        const uint32_t seed = c.sequences + c.length;
        const std::vector<std::string> texts = random_sequences(c.sequences, c.length, seed);
        const SequenceSet set = parse_sequences(texts);
        PrepareParams params;
        params.prefix_length = 6;
        params.suffix_length = 3;
        params.complementary = c.complementary;
        PreparedSet data;
        prepare_set(params, set, data);
        // Masking has to come before the census is built, since the census is to count only
        // windows that are still live.
        mask_motif_windows(data, masked, c.complementary);
        const WindowCensus census(data);
        const std::vector<uint32_t> live = live_windows(texts, masked, c.complementary);
        std::mt19937 rng(seed);
        // One table serves all eight heads, so closing it for a new head must leave nothing of the
        // previous one.
        HeadWindows table;
        for (int round = 0; round < 8; ++round) {
            uint32_t head = 0;
            for (int position = 0; position < 4; ++position) head = (head << 4) | random_letter(rng);
            uint32_t exact[256];
            // The head moves to the upper 16 bits, where positions 1 to 4 of a motif lie. The
            // census then gives one number for each of the 4 x 4 x 4 x 4 = 256 exact tails.
            census.head_windows(head << 16, 4, exact);
            table.close(exact);
            for (int k = 0; k < 60; ++k) {
                uint32_t tail = 0;
                for (int position = 0; position < 4; ++position) tail = (tail << 4) | random_letter(rng);
                if (k % 20 == 0) tail |= 0xFFu;  // NN at positions 7 and 8
                const uint32_t motif = (head << 16) | tail;
                uint64_t expected = 0;
                // A window fits when none of its bits fall outside the motif: letter 2 fits letter
                // 3, as 2 & 3 = 2, but 4 does not, as 4 & 3 = 0. Windows are counted here, not
                // sequences, so repeats within one sequence add up.
                for (const uint32_t w : live) expected += (w & motif) == w ? 1 : 0;
                ASSERT_EQ(table.windows(tail), expected) << code_to_string(motif);
            }
            // Each tail has one empty letter and N elsewhere, so a nonzero result would show which
            // position is not handled.
            for (const uint32_t empty : {0x0FFFu, 0xF0FFu, 0xFF0Fu, 0xFFF0u}) EXPECT_EQ(table.windows(empty), 0u);
        }
    }
}

}  // namespace
