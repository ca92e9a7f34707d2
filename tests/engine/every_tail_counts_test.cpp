// Counting every tail of a head at once: each instruction-set tier against the scalar twin on
// random sets of every width, the counts against the plain union of exact tail sets, and the
// blocks of a set (from its texts or its prepared, masked data) against a brute-force count.
#include "engine/every_tail_counts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "engine/prepared_set.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"

namespace octamotif {
namespace {

using test_support::brute_force_count;

bool has_empty_letter(uint32_t raw) {
    return (raw & 0xF000u) == 0 || (raw & 0x0F00u) == 0 || (raw & 0x00F0u) == 0 || (raw & 0x000Fu) == 0;
}

// The tails every kernel writes: letters 5, 6 and 7 not empty, letter 8 of any value.
bool written(uint32_t raw) { return (raw & 0xF000u) != 0 && (raw & 0x0F00u) != 0 && (raw & 0x00F0u) != 0; }

// 256 random sets of `words` words; sparse ones when `density` is low, so unions are not all full.
std::vector<uint64_t> random_exact_sets(std::mt19937_64& rng, uint32_t words, uint32_t density) {
    std::vector<uint64_t> sets(size_t{256} * words);
    for (uint64_t& s : sets) {
        s = 0;
        for (uint32_t i = 0; i < density; ++i) s |= rng();
        if (density == 0) s = rng() & rng() & rng() & rng();
    }
    return sets;
}

// The set of a tail by its definition: the union of the exact tails whose every nucleotide lies
// in the tail's letter, counted.
uint32_t plain_tail_count(const std::vector<uint64_t>& exact, uint32_t words, uint32_t raw) {
    uint32_t total = 0;
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t set = 0;
        for (uint32_t t = 0; t < 256; ++t) {
            bool inside = true;
            for (uint32_t g = 0; g < 4; ++g) {
                const uint32_t nucleotide = (t >> (2 * (3 - g))) & 3u;
                const uint32_t letter = (raw >> (4 * (3 - g))) & 15u;
                inside = inside && (letter & (1u << nucleotide)) != 0;
            }
            if (inside) set |= exact[size_t{t} * words + w];
        }
        total += static_cast<uint32_t>(std::popcount(set));
    }
    return total;
}

TEST(EveryTailCounts, TiersAgreeWithTheScalarTwinAndThePlainUnion) {
    std::vector<IsaTier> tiers;
    for (const IsaTier tier : kAllTiers)
        if (tier_supported(tier)) tiers.push_back(tier);
    std::mt19937_64 rng(7);
    for (uint32_t words = 1; words <= kMaxTailWords; ++words) {
        SCOPED_TRACE(testing::Message() << words << " words");
        // Two heads through one counter of each tier: rows left from the first must not show.
        const std::vector<uint64_t> first = random_exact_sets(rng, words, 0);
        const std::vector<uint64_t> second = random_exact_sets(rng, words, words % 2);
        // A third head counted for some pairs of letters 6 and 7 only must leave the others alone.
        const std::vector<uint64_t> third = random_exact_sets(rng, words, 1);
        TailPairs some{};
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            some.letters_7[l6] = static_cast<uint16_t>((0x5A5Au >> (l6 % 4)) & 0xFFFEu);
        const auto in_some = [&](uint32_t raw) {
            return (some.letters_7[(raw >> 8) & 15u] >> ((raw >> 4) & 15u)) & 1u;
        };
        std::vector<std::vector<uint32_t>> counts;
        for (const IsaTier tier : tiers) {
            EveryTailCounter counter(every_tail_kernels(tier));
            std::vector<uint32_t> c(kRawTailCount, 0);
            counter.count(first.data(), words, false, c.data());
            counter.count(second.data(), words, true, c.data());  // added: the first head's plus the second's
            std::vector<uint32_t> d = c;
            counter.count(third.data(), words, false, d.data(), some);
            for (uint32_t raw = 0; raw < kRawTailCount; ++raw) {
                if (!written(raw)) continue;
                if (!in_some(raw)) {
                    ASSERT_EQ(d[raw], c[raw]) << std::hex << raw;
                } else if (raw % 61 == 0) {  // a sample: each plain count takes 256 unions per word
                    ASSERT_EQ(d[raw], plain_tail_count(third, words, raw)) << std::hex << raw;
                }
            }
            // Then every pair again: rows the restricted head left alone are written anew.
            std::vector<uint32_t> e(kRawTailCount, 0);
            counter.count(second.data(), words, false, e.data());
            for (uint32_t raw = 0; raw < kRawTailCount; raw += 53) {
                if (written(raw)) {
                    ASSERT_EQ(e[raw], plain_tail_count(second, words, raw)) << std::hex << raw;
                }
            }
            counts.push_back(c);
        }
        for (size_t t = 1; t < tiers.size(); ++t) {
            SCOPED_TRACE(tier_name(tiers[t]));
            for (uint32_t raw = 0; raw < kRawTailCount; ++raw) {
                if (!written(raw)) continue;
                ASSERT_EQ(counts[t][raw], counts[0][raw]) << std::hex << raw;
            }
        }
        // The plain union on a seeded sample of tails (each costs 256 unions per word).
        std::mt19937 pick(words);
        for (uint32_t i = 0; i < 400; ++i) {
            const uint32_t raw = ((1 + pick() % 15) << 12) | ((1 + pick() % 15) << 8) | ((1 + pick() % 15) << 4) |
                                 (i % 20 == 0 ? 0u : 1 + pick() % 15);
            ASSERT_EQ(counts[0][raw], plain_tail_count(first, words, raw) + plain_tail_count(second, words, raw))
                << std::hex << raw;
        }
    }
    EveryTailCounter counter;
    std::vector<uint32_t> c(kRawTailCount);
    const std::vector<uint64_t> sets(size_t{256} * 9);
    EXPECT_THROW(counter.count(sets.data(), 0, false, c.data()), std::invalid_argument);
    EXPECT_THROW(counter.count(sets.data(), 9, false, c.data()), std::invalid_argument);
}

TEST(EveryTailCounts, AVectorTierIsChosenOnAVectorCpu) {
    // A tier switched off by mistake would still pass every comparison with the scalar twin.
    const EveryTailKernels& scalar = every_tail_kernels(IsaTier::scalar);
    for (const IsaTier tier : kAllTiers) {
        if (tier == IsaTier::scalar || !tier_supported(tier)) continue;
        SCOPED_TRACE(tier_name(tier));
        EXPECT_NE(every_tail_kernels(tier).count_tails, scalar.count_tails);
        EXPECT_NE(every_tail_kernels(tier).passing_tails, scalar.passing_tails);
        EXPECT_NE(every_tail_kernels(tier).close_rows, scalar.close_rows);
    }
    if (best_tier() != IsaTier::scalar) {
        EXPECT_NE(active_every_tail_kernels().count_tails, scalar.count_tails);
    }
}

TEST(EveryTailCounts, PassingTailsOfEveryTierAreThePlainFilter) {
    std::mt19937 rng(3);
    const uint32_t n_pos = 300;
    for (uint32_t round = 0; round < 4; ++round) {
        std::vector<uint32_t> positive(kRawTailCount), control(kRawTailCount);
        for (uint32_t raw = 0; raw < kRawTailCount; ++raw) {
            positive[raw] = written(raw) ? rng() % (n_pos + 1) : 0;
            control[raw] = rng() % 400;
        }
        std::vector<int32_t> most_control(n_pos + 1);
        for (uint32_t k = 0; k <= n_pos; ++k)
            most_control[k] = round == 3 ? -1 : static_cast<int32_t>(k) - 100 - static_cast<int32_t>(round * 50);
        // Round 2 asks for some pairs of letters 6 and 7 only.
        TailPairs pairs = kEveryTailPair;
        if (round == 2)
            for (uint32_t l6 = 0; l6 < 16; ++l6) pairs.letters_7[l6] = static_cast<uint16_t>(rng() & 0xFFFEu);
        std::vector<uint32_t> expected;
        // The margin of a pair: how far its closest failing tail (one that could pass at its
        // positive count) is from passing.
        std::vector<int32_t> expected_margins(256, kNoMargin);
        for (uint32_t raw = 0; raw < kRawTailCount; ++raw) {
            if (has_empty_letter(raw) || !(pairs.letters_7[(raw >> 8) & 15u] & (1u << ((raw >> 4) & 15u)))) continue;
            const int32_t most = most_control[positive[raw]];
            if (static_cast<int64_t>(control[raw]) <= most) {
                expected.push_back(raw);
            } else if (most >= 0) {
                int32_t& margin = expected_margins[(raw >> 4) & 0xFFu];
                margin = std::min(margin, static_cast<int32_t>(control[raw]) - most);
            }
        }
        if (round < 3) {
            EXPECT_GT(expected.size(), 100u);
        } else {
            EXPECT_TRUE(expected.empty());
        }
        for (const IsaTier tier : kAllTiers) {
            if (!tier_supported(tier)) continue;
            SCOPED_TRACE(tier_name(tier));
            std::vector<uint32_t> out(kRawTailCount);
            std::vector<int32_t> margins(256, -7);
            out.resize(every_tail_kernels(tier).passing_tails(positive.data(), control.data(), most_control.data(),
                                                              pairs, out.data(), margins.data()));
            EXPECT_EQ(out, expected);
            // Only the pairs asked for (of letters not empty) are written.
            for (uint32_t l6 = 0; l6 < 16; ++l6)
                for (uint32_t l7 = 0; l7 < 16; ++l7) {
                    const bool asked = l6 > 0 && (pairs.letters_7[l6] & (1u << l7)) != 0;
                    ASSERT_EQ(margins[(l6 << 4) | l7], asked ? expected_margins[(l6 << 4) | l7] : -7)
                        << "letters 6 and 7: " << l6 << " " << l7;
                }
        }
    }
}

// Counts of every tail of `head` in the blocks of `tables`, added up.
std::vector<uint32_t> block_counts(const std::vector<BitsetTable>& tables, uint32_t head) {
    std::vector<uint32_t> counts(kRawTailCount);
    EveryTailCounter counter;
    for (size_t i = 0; i < tables.size(); ++i) {
        BitsetCounter sets(tables[i]);
        counter.count(sets.exact_tail_sets(head), sets.words(), i > 0, counts.data());
    }
    return counts;
}

TEST(EveryTailCounts, BlocksOfASetAddUpToTheBruteForceCount) {
    // 700 sequences: blocks of 512 and 188, or of 100; masked data leaves a motif's windows out.
    const std::vector<std::string> texts = test_support::planted_set(5, 700, 40, "TGCRTCAW", 0.4);
    const SequenceSet set = parse_sequences(texts);
    const uint32_t masked_motif = string_to_code("TGCRTCAW");
    for (const bool complementary : {false, true}) {
        PrepareParams params;
        params.prefix_length = 4;
        params.complementary = complementary;
        params.excluded_motifs = {masked_motif};
        PreparedSet data;
        prepare_set(params, set, data);
        for (const int32_t block : {512, 100}) {
            SCOPED_TRACE(testing::Message() << "complementary " << complementary << ", blocks of " << block);
            std::vector<BitsetTable> plain, masked;
            for (int32_t first = 0; first < set.count; first += block) {
                const int32_t count = std::min(block, set.count - first);
                plain.emplace_back(set, complementary, first, count);
                masked.emplace_back(data, first, count);
            }
            // The tables of all blocks made at once (by workers, in one pass over the prepared
            // windows) are the tables made block by block.
            const auto plain_blocks = BitsetTable::blocks_of(set, complementary, block);
            const auto masked_blocks = BitsetTable::blocks_of(data, block);
            ASSERT_EQ(plain_blocks.size(), plain.size());
            ASSERT_EQ(masked_blocks.size(), masked.size());
            for (size_t b = 0; b < plain.size(); ++b) {
                ASSERT_EQ(plain_blocks[b]->words(), plain[b].words());
                ASSERT_EQ(masked_blocks[b]->words(), masked[b].words());
                const size_t words = (size_t{1} << 16) * plain[b].words();
                EXPECT_TRUE(std::equal(plain[b].exact(0), plain[b].exact(0) + words, plain_blocks[b]->exact(0)))
                    << "block " << b;
                EXPECT_TRUE(std::equal(masked[b].exact(0), masked[b].exact(0) + words, masked_blocks[b]->exact(0)))
                    << "block " << b;
            }
            std::mt19937 rng(block);
            for (const uint32_t head : {0x248Fu, 0x1248u, 0xF3A5u}) {
                const std::vector<uint32_t> counts = block_counts(plain, head);
                const std::vector<uint32_t> masked_counts = block_counts(masked, head);
                for (uint32_t i = 0; i < 150; ++i) {
                    const uint32_t raw =
                        ((1 + rng() % 15) << 12) | ((1 + rng() % 15) << 8) | ((1 + rng() % 15) << 4) | (1 + rng() % 15);
                    const uint32_t code = (head << 16) | raw;
                    ASSERT_EQ(counts[raw], brute_force_count(texts, code, complementary)) << code_to_string(code);
                    ASSERT_EQ(masked_counts[raw], brute_force_count(texts, code, complementary, {masked_motif}))
                        << code_to_string(code);
                }
            }
        }
    }
    EXPECT_THROW(BitsetTable(set, true, 600, 101), std::invalid_argument);
    EXPECT_THROW(BitsetTable(set, true, -1, 10), std::invalid_argument);
    EXPECT_THROW(BitsetTable(set, true, 0, 513), std::invalid_argument);
    EXPECT_THROW(BitsetTable::blocks_of(set, true, 0), std::invalid_argument);
    EXPECT_THROW(BitsetTable::blocks_of(set, true, 513), std::invalid_argument);
}

}  // namespace
}  // namespace octamotif
