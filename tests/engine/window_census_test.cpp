// The window census and the two count bounds of the grouping engine against a direct scan of
// every window, on sets of 65,536 and more short sequences (both strands and forward, with a
// masked motif): the census gives exactly the live windows of a head with each exact tail, and
// neither bound is ever below the count (the merged-counts bound equals it for an exact tail).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codes/conversions.hpp"
#include "engine/grouped_counter.hpp"
#include "engine/prepared_set.hpp"
#include "engine/window_census.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// A random code whose last `suffix` positions are zero and the others random non-empty masks,
// mostly exact so that the head has few windows.
uint32_t random_head(std::mt19937& rng, uint32_t suffix) {
    uint32_t head = 0;
    for (uint32_t position = 0; position < 8 - suffix; ++position) {
        const uint32_t mask = rng() % 3 == 0 ? 1 + rng() % 15 : 1u << (rng() % 4);
        head |= mask << (28 - 4 * position);
    }
    return head;
}

// The exact tail numbered t (as exact_tail_index numbers them) in the low 4 * suffix bits.
uint32_t exact_tail(uint32_t t, uint32_t suffix) {
    uint32_t tail = 0;
    for (uint32_t k = 0; k < suffix; ++k) tail |= (1u << ((t >> (2 * k)) & 3u)) << (4 * k);
    return tail;
}

struct Case {
    uint32_t sequences;
    uint32_t length;
    bool complementary;
    uint32_t suffix;
};

TEST(WindowCensus, GivesTheLiveWindowsOfEveryHeadAndTailAndBoundsEveryCount) {
    const std::vector<Case> cases = {{65536, 12, true, 3}, {70000, 14, false, 3}, {300000, 9, true, 2}};
    const uint32_t masked = string_to_code("ACGTNNNN");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sequences) + " x " + std::to_string(c.length) + " complementary " +
                     std::to_string(c.complementary) + " suffix " + std::to_string(c.suffix));
        const uint32_t seed = c.sequences + c.length;
        const std::vector<std::string> texts = random_sequences(c.sequences, c.length, seed);
        const SequenceSet set = parse_sequences(texts);
        PrepareParams params;
        params.prefix_length = 6;
        params.suffix_length = c.suffix;
        params.complementary = c.complementary;
        PreparedSet data;
        prepare_set(params, set, data);
        mask_motif_windows(data, masked, c.complementary);
        const WindowCensus census(data);

        const std::vector<uint32_t> live = live_windows(texts, masked, c.complementary);
        const std::vector<std::vector<uint32_t>> windows = windows_of(texts);

        GroupedCounter engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix, data.suffix);
        engine.use_window_census(&census);
        std::mt19937 rng(seed);
        const uint32_t tails = 1u << (2 * c.suffix);
        std::vector<uint32_t> got(tails);
        for (int round = 0; round < 12; ++round) {
            const uint32_t head = random_head(rng, c.suffix);
            SCOPED_TRACE("seed " + std::to_string(seed) + " head " +
                         code_to_string(head | (0xFFFFFFFFu >> (32 - 4 * c.suffix))));
            census.head_windows(head, c.suffix, got.data());
            std::vector<uint32_t> expected(tails, 0);
            for (uint32_t t = 0; t < tails; ++t) {
                const uint32_t motif = head | exact_tail(t, c.suffix);
                for (const uint32_t w : live) expected[t] += (w & motif) == w ? 1 : 0;
            }
            ASSERT_EQ(got, expected);

            engine.precalc(head);
            for (int k = 0; k < 6; ++k) {
                // an exact tail, then tails of growing degeneracy
                uint32_t tail = exact_tail(rng() % tails, c.suffix);
                for (int widen = 0; widen < k; ++widen) tail |= exact_tail(rng() % tails, c.suffix);
                const uint32_t motif = head | tail;
                const uint32_t count = brute_force_count(windows, motif, c.complementary, {masked});
                EXPECT_GE(engine.window_bound(motif), count) << code_to_string(motif);
                EXPECT_GE(engine.count_bound(motif), count) << code_to_string(motif);
                if (k == 0) {
                    EXPECT_EQ(engine.count_bound(motif), count) << code_to_string(motif);
                }
                EXPECT_EQ(engine.count_motif(motif, false), count) << code_to_string(motif);
            }
        }
    }
}

}  // namespace
