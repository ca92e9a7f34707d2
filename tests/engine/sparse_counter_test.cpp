// The sparse engine against a direct scan of every window, on sets of 65,536 to 300,000 short
// sequences (both strands and forward, with a masked motif): every count is exact, and the
// windows it reads are the windows of the motif's exact 8-mers, masked or not.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codes/conversions.hpp"
#include "engine/prepared_set.hpp"
#include "engine/sparse_counter.hpp"
#include "support/brute_force.hpp"
#include "support/engine_inputs.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// A random motif: mostly exact positions, some degenerate, and now and then trailing N positions
// (which the engine reads as one run).
uint32_t random_motif(std::mt19937& rng) {
    uint32_t motif = 0;
    const uint32_t trailing_n = rng() % 4 == 0 ? 1 + rng() % 3 : 0;
    for (uint32_t position = 0; position < 8; ++position) {
        uint32_t mask = rng() % 3 == 0 ? 1 + rng() % 15 : 1u << (rng() % 4);
        if (position >= 8 - trailing_n) mask = 0xF;
        motif |= mask << (28 - 4 * position);
    }
    return motif;
}

struct Case {
    uint32_t sequences;
    uint32_t length;
    bool complementary;
};

TEST(SparseCounter, CountsEveryMotifExactlyOnLargeSets) {
    const std::vector<Case> cases = {{65536, 12, true}, {70000, 14, false}, {300000, 9, true}};
    const uint32_t masked = string_to_code("ACGTNNNN");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sequences) + " x " + std::to_string(c.length) + " complementary " +
                     std::to_string(c.complementary));
        const uint32_t seed = c.sequences + c.length;
        const std::vector<std::string> texts = random_sequences(c.sequences, c.length, seed);
        const SequenceSet set = parse_sequences(texts);
        PreparedSet data;
        prepare_set(test_support::make_params(6, 3, c.complementary), set, data);
        mask_motif_windows(data, masked, c.complementary);
        const std::vector<std::vector<uint32_t>> windows = windows_of(texts);

        SparseCounter engine(data);
        std::mt19937 rng(seed);
        std::vector<uint32_t> motifs = {masked, string_to_code("ACGTACGT"), string_to_code("NNNNNNNA"),
                                        string_to_code("TTTTNNNN")};
        for (int round = 0; round < 24; ++round) motifs.push_back(random_motif(rng));
        for (const uint32_t motif : motifs) {
            SCOPED_TRACE(code_to_string(motif));
            uint64_t read = 0;
            for (const std::vector<uint32_t>& sequence : windows)
                for (const uint32_t w : sequence) {
                    read += (w & motif) == w ? 1 : 0;
                    if (c.complementary) read += (reverse_complement(w) & motif) == reverse_complement(w) ? 1 : 0;
                }
            EXPECT_EQ(engine.window_count(motif), read);
            EXPECT_EQ(engine.count_motif(motif), brute_force_count(windows, motif, c.complementary, {masked}));
        }
        // a count leaves nothing behind for the next
        EXPECT_EQ(engine.count_motif(motifs[1]), brute_force_count(windows, motifs[1], c.complementary, {masked}));
    }
}

}  // namespace
