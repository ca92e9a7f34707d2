// The block plan against a direct scan of every window: the counts of the blocks' grouping
// engines add up to the count of the whole set, at 65,536 to 300,000 sequences, both strands and
// forward, with a masked motif, for codes counted in groups and alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codes/conversions.hpp"
#include "engine/grouped_counter.hpp"
#include "engine/prepared_set.hpp"
#include "engine/sequence_blocks.hpp"
#include "support/brute_force.hpp"
#include "support/engine_inputs.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

TEST(SequenceBlocks, BlockCountsAddUpToTheCountOfTheWholeSet) {
    struct Case {
        uint32_t sequences;
        uint32_t length;
        bool complementary;
        uint32_t block_sequences;
    };
    const std::vector<Case> cases = {{65536, 12, true, kBlockSequences},
                                     {70001, 13, false, 20000},
                                     {300000, 9, true, kBlockSequences},
                                     {70000, 10, true, kLargeCacheBlockSequences}};
    const uint32_t masked = string_to_code("TTGCNNNN");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sequences) + " x " + std::to_string(c.length) + " complementary " +
                     std::to_string(c.complementary));
        const uint32_t seed = c.sequences * 3 + c.length;
        const std::vector<std::string> texts = random_sequences(c.sequences, c.length, seed);
        const SequenceSet set = parse_sequences(texts);
        PreparedSet data;
        prepare_set(test_support::make_params(6, 3, c.complementary), set, data);
        mask_motif_windows(data, masked, c.complementary);
        const std::vector<PreparedSet> blocks = split_into_blocks(data, c.block_sequences);
        ASSERT_EQ(blocks.size(), (c.sequences + c.block_sequences - 1) / c.block_sequences);
        std::vector<std::unique_ptr<GroupedCounter>> engines;
        for (const PreparedSet& b : blocks)
            engines.push_back(std::make_unique<GroupedCounter>(b.codes, b.sequence_ids, b.count, b.bounds_by_mask,
                                                               b.prefix, b.suffix));
        const std::vector<std::vector<uint32_t>> windows = windows_of(texts);
        // Groups of codes sharing a head (the last one alone), as the sweep hands them over.
        const std::vector<uint32_t> codes = sample_candidates(seed, 60, {string_to_code("TTGCAAAA")});
        std::mt19937 rng(seed);
        for (size_t i = 0; i < codes.size(); ++i) {
            const uint32_t head = codes[i] & 0xFFFFF000u;
            std::vector<uint32_t> group = {head | 0x111u};
            for (int k = 0; k < 5; ++k)
                group.push_back(head | ((rng() % 15 + 1) << 8) | ((rng() % 15 + 1) << 4) | (rng() % 15 + 1));
            group.push_back(codes[i]);
            std::sort(group.begin(), group.end());
            group.erase(std::unique(group.begin(), group.end()), group.end());
            for (size_t g = 0; g < group.size(); ++g) {
                const bool continues = g + 1 < group.size() && i % 7 != 0;
                uint32_t total = 0;
                for (const auto& engine : engines) total += engine->count_motif(group[g], continues);
                ASSERT_EQ(total, brute_force_count(windows, group[g], c.complementary, {masked}))
                    << "seed " << seed << " " << code_to_string(group[g]);
            }
        }
    }
}

// Sets of more than two blocks are cut; a second-level cache of 1 MiB or more takes the larger
// blocks where there are more than two of them.
TEST(SequenceBlocks, BlockSizeFollowsTheSetSizeAndTheSecondLevelCache) {
    struct Case {
        int64_t sequences;
        uint64_t l2_bytes;
        uint32_t block_sequences;
    };
    const uint64_t kib = 1024;
    const std::vector<Case> cases = {
        {5000, 0, 0},
        {2 * int64_t{kBlockSequences}, 0, 0},
        {2 * int64_t{kBlockSequences} + 1, 0, kBlockSequences},
        {300000, 512 * kib, kBlockSequences},
        {50000, 1024 * kib, kBlockSequences},
        {2 * int64_t{kLargeCacheBlockSequences}, 1024 * kib, kBlockSequences},
        {2 * int64_t{kLargeCacheBlockSequences} + 1, 1024 * kib, kLargeCacheBlockSequences},
        {1000000, 2048 * kib, kLargeCacheBlockSequences}};
    for (const Case& c : cases)
        EXPECT_EQ(block_sequences_for(c.sequences, c.l2_bytes), c.block_sequences)
            << c.sequences << " sequences, " << c.l2_bytes << " bytes of second-level cache";
}

}  // namespace
