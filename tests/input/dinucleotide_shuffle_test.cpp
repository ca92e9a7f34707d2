// The k-let preserving shuffle: counts kept exactly at every order, fixed letters in place, the
// same output for the same seed, and the generator's own mapping of its numbers.
#include "input/dinucleotide_shuffle.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/sets.hpp"

namespace octamotif {
namespace {

// Shuffles fixed and generated texts and checks what must survive and what must change. The helper
// here maps each substring of length k to how often it occurs, overlaps included: "ACAC" with k =
// 2 gives AC 2 and CA 1. Writing the bound as i + k <= size keeps a text shorter than k from
// wrapping the unsigned subtraction; it gives an empty map. Comparing the maps of a text and its
// shuffle shows whether the counts were kept. The generator is passed along and advances, so
// results depend on the seed and on the calls before.
std::map<std::string, int> klets(const std::string& text, size_t k) {
    std::map<std::string, int> counts;
    for (size_t i = 0; i + k <= text.size(); ++i) counts[text.substr(i, k)]++;
    return counts;
}

TEST(DinucleotideShuffle, KeepsEveryKletCountAndTheEnds) {
    // Besides ordinary texts, these include long runs, a strict alternation with few possible
    // rearrangements, and texts shorter than the higher orders.
    const std::vector<std::string> texts = {
        "ACGTACGTTTGACCAGTAGGATCCA",
        "AAAAAAAACCCCCCCCGGGGTTTT",
        "ACACACACACACACGT",
        "A",
        "AC",
        "ACG",
        "",
        test_support::random_sequences(1, 2000, 7)[0],
        test_support::random_sequences(1, 37, 8, "AAACG")[0],
    };
    ShuffleRandom random(12345);
    for (int32_t order = 1; order <= kMaxShuffleOrder; ++order)
        for (const std::string& text : texts)
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(testing::Message() << "order " << order << " text " << text.substr(0, 40));
                const std::string shuffled = shuffle_keeping_klets(text, order, random);
                ASSERT_EQ(shuffled.size(), text.size());
                // At order 1 this compares plain letter counts. For a text shorter than the order
                // both maps are empty, so only the size check above says anything.
                EXPECT_EQ(klets(shuffled, static_cast<size_t>(order)), klets(text, static_cast<size_t>(order)));
                // Order 1 has no (k-1)-mer to hold in place. The length condition matters for the
                // empty text, where size() - (order - 1) would wrap around and substr would throw.
                if (order > 1 && text.size() >= static_cast<size_t>(order)) {
                    // The walk starts on the first (k-1)-mer and ends on the last.
                    EXPECT_EQ(shuffled.substr(0, order - 1), text.substr(0, order - 1));
                    EXPECT_EQ(shuffled.substr(text.size() - (order - 1)), text.substr(text.size() - (order - 1)));
                }
            }
}

TEST(DinucleotideShuffle, MixesLongSequences) {
    const std::string text = test_support::random_sequences(1, 2000, 9)[0];
    ShuffleRandom random(1);
    const std::string shuffled = shuffle_keeping_klets(text, 2, random);
    size_t same = 0;
    for (size_t i = 0; i < text.size(); ++i) same += shuffled[i] == text[i] ? 1 : 0;
    // A shuffle that returned its input would match at all 2000 positions, while the limit is
    // 1000.
    EXPECT_LT(same, text.size() / 2);  // about a quarter by chance
}

TEST(DinucleotideShuffle, MaskedLettersAndOtherLettersStayInPlace) {
    // The upper-case runs lie at positions 0-7, 14-21 and 26-32; the lower-case letters and the N
    // between them split the text.
    const std::string text = "ACGTTGCAacgtnnACGGTCAANNNNTTGACCA";
    ShuffleRandom random(3);
    const std::string shuffled = shuffle_keeping_klets(text, 2, random);
    ASSERT_EQ(shuffled.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (std::string("ACGT").find(text[i]) == std::string::npos) {
            EXPECT_EQ(shuffled[i], text[i]) << i;
        }
    // Each run between them keeps its own dinucleotides.
    EXPECT_EQ(klets(shuffled.substr(0, 8), 2), klets(text.substr(0, 8), 2));
    EXPECT_EQ(klets(shuffled.substr(14, 8), 2), klets(text.substr(14, 8), 2));
}

TEST(DinucleotideShuffle, SameSeedSameControlOtherSeedOtherControl) {
    std::vector<FastaRecord> records;
    for (const std::string& s : test_support::random_sequences(5, 300, 21)) records.push_back({"s", s});
    const auto a = shuffled_control(records, 2, 2, 77), b = shuffled_control(records, 2, 2, 77);
    const auto c = shuffled_control(records, 2, 2, 78);
    // Five records in two copies give ten, ordered copy by copy: indexes 0-4 are the first
    // shuffles and 5-9 the second.
    ASSERT_EQ(a.size(), 10u);
    EXPECT_EQ(a[0].name, "s_shuffled1");
    EXPECT_EQ(a[5].name, "s_shuffled2");
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].sequence, b[i].sequence);
    EXPECT_NE(a[0].sequence, c[0].sequence);
    // Entries 0 and 5 come from the same record, so the second copy must not repeat the first.
    EXPECT_NE(a[0].sequence, a[5].sequence);
    // 61 letters show the wrap at 60: one full line, then a line with the single letter left over.
    EXPECT_EQ(fasta_text({{"x", std::string(61, 'A')}}), ">x\n" + std::string(60, 'A') + "\nA\n");
}

TEST(ShuffleRandom, FixedNumbersOfAFixedSeed) {
    // splitmix64 of seed 0: the published first outputs.
    ShuffleRandom random(0);
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
    ShuffleRandom small(5);
    std::vector<int> seen(7, 0);
    for (int i = 0; i < 7000; ++i) seen[small.below(7)]++;
    // 7000 draws over 7 values average 1000 each with a standard deviation near 29, so 150 is a
    // wide margin for an even spread, and the fixed seed makes the outcome repeatable.
    for (const int n : seen) EXPECT_NEAR(n, 1000, 150);
    EXPECT_EQ(small.below(1), 0u);
}

}  // namespace
}  // namespace octamotif
