// The closure of a head's tail sets against a brute-force count over the sequence texts, across
// set widths from 1 to 8 words and both strand settings, heads in a scattered order so that sets
// left from an earlier head would show; the counts of the first six and seven positions followed
// by N (the bounds of the first sweep) the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "engine/tail_closure.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"

namespace octamotif {
namespace {

using test_support::brute_force_count;
using test_support::planted_set;

uint32_t random_letter(std::mt19937& rng) { return 1 + rng() % 15; }

TEST(TailClosure, CountsMatchBruteForceAcrossWidthsAndStrands) {
    struct Case {
        uint32_t seed;
        size_t sequences;
        size_t length;
    };
    for (const Case& c : {Case{1, 5, 40}, Case{2, 64, 30}, Case{3, 130, 20}, Case{4, 512, 10}}) {
        const std::vector<std::string> texts = planted_set(c.seed, c.sequences, c.length, "TGCRTCAW", 0.5);
        const SequenceSet set = parse_sequences(texts);
        for (const bool complementary : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(c.seed) + " complementary " + std::to_string(complementary));
            const BitsetTable table(set, complementary);
            BitsetCounter counter(table);
            TailClosure closure(table.words());
            EXPECT_EQ(closure.words(), table.words());
            std::mt19937 rng(c.seed);
            for (uint32_t round = 0; round < 8; ++round) {
                uint32_t head = 0;
                for (uint32_t g = 0; g < 4; ++g) head = (head << 4) | random_letter(rng);
                closure.close(counter.exact_tail_sets(head));
                std::vector<uint32_t> codes;
                for (uint32_t i = 0; i < 300; ++i) {
                    uint32_t tail = 0;
                    for (uint32_t g = 0; g < 4; ++g) tail = (tail << 4) | random_letter(rng);
                    if (i % 50 == 0) tail |= 0xFFu;  // NN at positions 7 and 8
                    codes.push_back((head << 16) | tail);
                }
                std::vector<uint32_t> counts(codes.size());
                closure.count_tails(codes.data(), codes.size(), counts.data());
                for (size_t i = 0; i < codes.size(); ++i) {
                    const uint32_t expected = brute_force_count(texts, codes[i], complementary, {}, false);
                    ASSERT_EQ(counts[i], expected) << code_to_string(codes[i]);
                    ASSERT_EQ(closure.count(codes[i]), expected) << code_to_string(codes[i]);
                }
                // The head followed by every pair of letters 5 and 6 and NN, and by NNNN.
                const uint32_t* runs = counter.run_counts(head);
                for (uint32_t run = 0; run < 225; ++run) {
                    const uint32_t code = (head << 16) | ((run / 15 + 1) << 12) | ((run % 15 + 1) << 8) | 0xFFu;
                    ASSERT_EQ(runs[run], brute_force_count(texts, code, complementary, {}, false))
                        << code_to_string(code);
                }
                EXPECT_EQ(counter.head_count(head),
                          brute_force_count(texts, (head << 16) | 0xFFFFu, complementary, {}, false));
                // The first six positions of some codes followed by every letter 7 and N.
                for (size_t i = 0; i < codes.size(); i += 37) {
                    uint32_t sevens[16];
                    closure.count_sevens(codes[i], sevens);
                    EXPECT_EQ(sevens[0], 0u);
                    for (uint32_t l7 = 1; l7 < 16; ++l7) {
                        const uint32_t code = (codes[i] & ~0xFFu) | (l7 << 4) | 0xFu;
                        ASSERT_EQ(sevens[l7], brute_force_count(texts, code, complementary, {}, false))
                            << code_to_string(code);
                    }
                }
            }
        }
    }
}

TEST(TailClosure, EmptyLettersCountZeroAndWidthsAreChecked) {
    const std::vector<std::string> texts = {"ACGTACGTAC", "AAAAAAAA"};
    const BitsetTable table(parse_sequences(texts), true);
    BitsetCounter counter(table);
    TailClosure closure(table.words());
    closure.close(counter.exact_tail_sets(0x1111u));
    EXPECT_EQ(closure.count(0x111Fu), 1u);  // AAAAAAAN
    for (const uint32_t tail : {0x0FFFu, 0xF0FFu, 0xFF0Fu, 0xFFF0u}) EXPECT_EQ(closure.count(tail), 0u);
    // An empty letter 5 or 6 leaves every count of seven positions at 0.
    for (const uint32_t tail : {0x0F00u, 0xF000u}) {
        uint32_t sevens[16];
        std::fill(std::begin(sevens), std::end(sevens), 99u);
        closure.count_sevens(tail, sevens);
        for (const uint32_t count : sevens) EXPECT_EQ(count, 0u) << std::hex << tail;
    }
    EXPECT_EQ(counter.exact_tail_sets(0x0111u), nullptr);
    EXPECT_THROW(TailClosure(0), std::invalid_argument);
    EXPECT_THROW(TailClosure(9), std::invalid_argument);
}

}  // namespace
}  // namespace octamotif
