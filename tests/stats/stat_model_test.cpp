#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codes/conversions.hpp"
#include "stats/background_support.hpp"
#include "stats/markov_stat_model.hpp"
#include "stats/motif_probability.hpp"
#include "stats/nucleotide_model.hpp"
#include "stats/stat_model.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Each of 8 positions takes one of 15 non-empty masks, hence 15^8 codes. The term is added to a
// binomial score, so 15.2951 becomes 5.8864.
constexpr double kBonferroni15x8 = -9.40873007244545;  // -log10(15^8)

// Masks are drawn from 1 to 15 because a single empty mask would make the whole probability 0 and
// leave nothing to compare. The first mask drawn ends up in the highest four bits.
uint32_t random_full_code(std::mt19937& rng) {
    std::uniform_int_distribution<uint32_t> mask(1, 15);
    uint32_t code = 0;
    for (int p = 0; p < 8; ++p) code = (code << 4) | mask(rng);
    return code;
}

// Relative distance of two doubles in units of the larger one's last place.
double ulps_apart(double a, double b) {
    // This also covers two zeros, where the scale below would be 0 and the quotient NaN, and two
    // equal infinities.
    if (a == b) return 0;
    const double scale = std::max(std::fabs(a), std::fabs(b));
    // Epsilon is the spacing of doubles at 1, so the result lies between half the true number of
    // last places and that number, depending on where the larger value sits between two powers of
    // two.
    return std::fabs(a - b) / (scale * std::numeric_limits<double>::epsilon());
}

}  // namespace

// The slots stand in the order of the mask bits: A, T, G, C. AAAA and CCGT hold 4 A, 1 T, 1 G and
// 2 C, and over 8 letters that is 0.5, 0.125, 0.125 and 0.25.
TEST(NucleotideFrequencies, CountsAndRatios) {
    const auto counts = calc_frequencies({"AAAA", "CCGT"});
    EXPECT_EQ(counts, (NucleotideCounts{4, 1, 1, 2}));
    EXPECT_EQ(calc_frequencies_ratio({"AAAA", "CCGT"}), (Frequencies{0.5, 0.125, 0.125, 0.25}));
    EXPECT_EQ(calc_frequencies({"acgt"}), calc_frequencies({"ACGT"}));
    // Other characters are skipped rather than counted or refused: of the five here only A and t
    // remain.
    EXPECT_EQ(calc_frequencies({"AxN-t"}), (NucleotideCounts{1, 1, 0, 0}));
}

TEST(ProbabilityX4, NeutralTableAndDirectForm) {
    const Frequencies neutral{0.25, 0.25, 0.25, 0.25};
    const auto table = calc_probability_x4(neutral);
    // One entry for every value of four 4-bit masks, 16^4, including those with an empty mask.
    ASSERT_EQ(table.size(), 65536u);
    EXPECT_EQ(table[0x1111], 0.00390625);
    // One empty position is enough to make the product 0, wherever it stands and however wide the
    // other masks are.
    for (uint32_t h : {0x0000u, 0x1011u, 0x0111u, 0x1110u, 0xF0FFu}) EXPECT_EQ(table[h], 0.0) << std::hex << h;
    struct Case {
        const char* motif;
        double probability;
    };
    // A mask's probability is the sum over its letters, so W is 0.5 and eight of them give 0.5^8 =
    // 0.00390625, the same as four N and four A, 1 x 0.25^4. These are powers of two, which
    // doubles hold exactly, so the checks can ask for equality.
    const std::vector<Case> cases = {
        {"AAAAAAAA", 1.52587890625e-05}, {"WWWWWWWW", 0.00390625}, {"NNNNNNNN", 1.0}, {"NNNNAAAA", 0.00390625}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.motif);
        const uint32_t code = string_to_code(c.motif);
        EXPECT_EQ(motif_probability(code, neutral), c.probability);
        EXPECT_EQ(motif_probability_x4(code, table), c.probability);
    }
    EXPECT_EQ(motif_probability(0x1111111Fu & 0xFFFFFFF0u, neutral), 0.0);  // empty last position
}

TEST(ProbabilityX4, AbsentNucleotideGivesZero) {
    const auto freq = calc_frequencies_ratio({"AAAATTTTGG"});  // no C
    EXPECT_EQ(freq[3], 0.0);
    const auto table = calc_probability_x4(freq);
    // The first three motifs need a C at the start, the end or in the middle. In the last one S
    // still has the 0.2 of G, but the final C alone brings the product to 0.
    for (const char* motif : {"CAAAAAAA", "AAAAAAAC", "NNNCNNNN", "SSSSSSSC"}) {
        SCOPED_TRACE(motif);
        EXPECT_EQ(motif_probability_x4(string_to_code(motif), table), 0.0);
        EXPECT_EQ(motif_probability(string_to_code(motif), freq), 0.0);
    }
    // S means G or C, so the missing C only drops out of the sum and each position keeps 0.2.
    EXPECT_GT(motif_probability_x4(string_to_code("SSSSSSSS"), table), 0.0);
}

TEST(StatModel, NumbersOfTheNeutralHundredByHundredSet) {
    const auto seqs = random_sequences(100, 100, 7);
    const NucleotideModel plain(seqs, false, true, 0, Background::neutral);
    const NucleotideModel bonferroni(seqs, false, true, kBonferroni15x8, Background::neutral);
    const NucleotideModel both_strands(seqs, true, true, 0, Background::neutral);
    // A sequence of 100 letters has 100 - 8 + 1 = 93 windows of 8, and reading both strands
    // doubles them.
    EXPECT_EQ(plain.get_avg_windows_per_sequence(), 93);
    EXPECT_EQ(both_strands.get_avg_windows_per_sequence(), 186);
    EXPECT_EQ(plain.sequence_count(), 100);

    const uint32_t a8 = string_to_code("AAAAAAAA");
    // The weight is the expected number of sequences with at least one hit: 100 x (1 - (1 -
    // 0.25^8)^93), about 0.1418.
    EXPECT_EQ(plain.get_random_weight(a8), 0.14180717941821852);
    // With the weight w = 0.1418 this is (10 - w)^2 / w = 97.184 / 0.1418.
    EXPECT_NEAR(plain.chi2_by_code(a8, 10), 685.3247, 5e-5);
    EXPECT_NEAR(plain.binom_by_code(a8, 10, 0), 15.2951, 5e-5);
    EXPECT_NEAR(bonferroni.binom_by_code(a8, 10, 0), 5.8864, 5e-5);
    // A bound no score here can reach cuts the sum short. What comes back is -log10 of the first
    // term alone, i = 10: 13.2383 - 28.4830 - 0.0555 gives 15.3002. It lies slightly above the
    // full score, and the Bonferroni term is not in it, which is why both models agree in the next
    // check.
    EXPECT_NEAR(plain.binom_by_code(a8, 10, 10000), 15.3002, 5e-5);
    EXPECT_EQ(plain.binom_by_code(a8, 10, 10000), bonferroni.binom_by_code(a8, 10, 10000));
    EXPECT_EQ(plain.score(a8, 10, 0), plain.binom_by_code(a8, 10, 0));
    // The third constructor argument picks the statistic behind score(): true for the binomial
    // tail, as in the models above, false for chi-squared.
    const NucleotideModel chi2_model(seqs, false, false, kBonferroni15x8, Background::neutral);
    EXPECT_EQ(chi2_model.score(a8, 10, 0), plain.chi2_by_code(a8, 10));  // no Bonferroni term on chi-squared

    // k = 0: no tail to score; chi-squared is the expected count itself.
    EXPECT_EQ(plain.binom_by_code(a8, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(plain.chi2_by_code(a8, 0), plain.get_random_weight(a8));
}

TEST(StatModel, Log10BinomialTable) {
    for (uint32_t n : {1u, 2u, 100u, 800u, 5000u}) {
        SCOPED_TRACE(n);
        // Entry i is log10 of n choose i, so a set of n sequences needs n + 1 entries. Both ends
        // are log10 1 = 0, but the last is reached through rounded arithmetic and gets a
        // tolerance.
        const auto lb = calc_log10_binomial(n);
        ASSERT_EQ(lb.size(), n + 1);
        EXPECT_EQ(lb[0], 0.0);
        EXPECT_DOUBLE_EQ(lb[1], std::log10(static_cast<double>(n)));
        EXPECT_NEAR(lb[n], 0.0, 1e-9);
        if (n == 100) {
            EXPECT_NEAR(lb[50], std::log10(1.0089134454556419e29), 1e-12);
        }
    }
}

TEST(StatModel, ZeroAndCertainProbability) {
    // A nucleotide absent from the set: probability 0, weight 0, infinite scores for k >= 1.
    const NucleotideModel model({"AAAAAAAATTTTTTTTGG", "GGGGAAAATTTT"}, false, true, 0);
    // With no background argument the model takes its letter frequencies from the sequences
    // themselves, and these contain no C.
    const uint32_t c8 = string_to_code("CCCCCCCC");
    EXPECT_EQ(model.get_random_weight(c8), 0.0);
    EXPECT_EQ(model.binom_by_code(c8, 1, 0), INFINITY);
    EXPECT_EQ(model.binom_by_code_plain(c8, 1, 0), INFINITY);
    EXPECT_EQ(model.chi2_by_code(c8, 1), INFINITY);
}

TEST(StatModel, TableFormMatchesDirectFormForEveryModel) {
    const auto seqs = random_sequences(30, 120, 11);
    // The two nucleotide models have to go in first, because the tolerance further down is chosen
    // by index: 2 units for models 0 and 1, 16 for the Markov models after them.
    std::vector<std::unique_ptr<StatModel>> models;
    models.push_back(std::make_unique<NucleotideModel>(seqs, false, true, 0, Background::neutral));
    models.push_back(std::make_unique<NucleotideModel>(seqs, true, true, 0));
    for (int level = 1; level <= 4; ++level)
        models.push_back(std::make_unique<MarkovStatModel>(seqs, false, level, true, 0));
    const uint32_t seed = 12345;
    // One generator runs on through all the models, so each gets different codes. To repeat a
    // failure in a later model, the draws of the earlier ones must be made too.
    std::mt19937 rng(seed);
    for (size_t m = 0; m < models.size(); ++m) {
        // Bernoulli/neutral: one product regrouped; Markov: a chain of products and quotients
        // against the products of windows and overlaps, a few roundings apart.
        const double allowed = m < 2 ? 2.0 : 16.0;
        for (int i = 0; i < 20000; ++i) {
            const uint32_t code = random_full_code(rng);
            const double direct = models[m]->motif_probability(code);
            const double table = models[m]->motif_probability_x4(code);
            ASSERT_LE(ulps_apart(direct, table), allowed) << "model " << m << " code " << code_to_string(code)
                                                          << " seed " << seed << " " << direct << " vs " << table;
        }
    }
}

TEST(StatModel, BlockProbabilitiesMatchSingleQueries) {
    const auto seqs = random_sequences(10, 60, 3);
    const MarkovStatModel markov(seqs, false, 3, true, 0);
    const NucleotideModel bernulli(seqs, false, true, 0);
    const auto lows = calc_code_x4();
    std::vector<double> out(lows.size());
    for (const StatModel* model : {static_cast<const StatModel*>(&markov), static_cast<const StatModel*>(&bernulli)}) {
        for (uint32_t high : {0x1111u, 0x8F4Au, 0xFFFFu}) {
            // The call fixes the upper four masks and fills out[j] for the lower half lows[j], so
            // the output needs as many slots as there are lower halves.
            model->block_probabilities_x4(high, lows.data(), static_cast<uint32_t>(lows.size()), out.data());
            // Every seventh entry is compared, and exactly: the block form must not round
            // differently from a single query, or equal motifs would get different scores
            // depending on the path taken.
            for (size_t j = 0; j < lows.size(); j += 7)
                ASSERT_EQ(out[j], model->motif_probability_x4((high << 16) | lows[j])) << j;
        }
    }
}

TEST(MarkovStatModel, SingleRunOfA) {
    const MarkovStatModel model({"AAAAAAAAAA"}, false, 1, true, 0);
    struct Case {
        const char* motif;
        double probability;
    };
    // The only pair seen is AA, so AA and A have frequency 1 and any pattern without a hit has the
    // default 1e-9. AAAAAAAC takes that default once, in its last step. In CCCCCCCC the first pair
    // gives 1e-9, and each later step divides the default of CC by the equal default of C, a
    // factor of 1.
    const std::vector<Case> cases = {
        {"AAAAAAAA", 1.0}, {"WWWWWWWW", 1.0}, {"NNNNNNNN", 1.0}, {"AAAAAAAC", 1e-9}, {"CCCCCCCC", 1e-9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.motif);
        EXPECT_DOUBLE_EQ(model.motif_probability_x4(string_to_code(c.motif)), c.probability);
        EXPECT_DOUBLE_EQ(model.motif_probability(string_to_code(c.motif)), c.probability);
    }
}

TEST(MarkovStatModel, TwoSequencesLevelOne) {
    const MarkovStatModel model({"ACGTACGTAC", "GGCATTACGA"}, false, 1, true, 0);
    // AC occurs 4 times and CG 3 times among the 18 pairs, and C is 5 of the 20 letters. The last
    // factor is G followed by anything, 5/18 over 5/20. It is 20/18 and not 1, because pairs are
    // counted over windows and single letters over all positions. The remaining N steps each give
    // 1.
    const double expected = (4.0 / 18) * ((3.0 / 18) / (5.0 / 20)) * ((5.0 / 18) / (5.0 / 20));
    EXPECT_NEAR(expected, 0.1646091, 5e-8);
    EXPECT_NEAR(model.motif_probability_x4(string_to_code("ACGNNNNN")), expected, 1e-15);
    EXPECT_NEAR(model.motif_probability(string_to_code("ACGNNNNN")), expected, 1e-15);
    EXPECT_DOUBLE_EQ(model.motif_probability_x4(string_to_code("NNNNNNNN")), 1.0);
    // Lower case gives the same model; the strand flag does not change the frequencies.
    const MarkovStatModel lower({"acgtacgtac", "ggcattacga"}, true, 1, true, 0);
    EXPECT_EQ(lower.get_kmer_probabilities(), model.get_kmer_probabilities());
}

TEST(MarkovStatModel, PatternFrequenciesAgainstDirectCount) {
    // Every pattern frequency equals the share of windows it matches, counted naively; with a
    // pseudocount, each exact word it matches adds the pseudocount (4 times it for the words of
    // order letters) and every exact word adds it to the windows.
    const auto seqs = random_sequences(6, 25, 99);
    std::vector<std::string> with_short = seqs;
    with_short.push_back("ACG");  // shorter than k = 4: no windows, nothing in the denominator
    for (const double pseudocount : {0.0, kMarkovPseudocount}) {
        SCOPED_TRACE("pseudocount " + std::to_string(pseudocount));
        const MarkovStatModel model(with_short, false, 3, true, 0, pseudocount);
        const auto& kp = model.get_kmer_probabilities();
        // An order-3 model keeps both the words of 4 letters and their contexts of 3 in one table
        // indexed by pattern, so both lengths are checked.
        for (uint32_t m : {3u, 4u}) {
            const double added = m == 4 ? pseudocount : 4 * pseudocount;
            uint64_t windows = 0;
            // The short text ACG has one window of 3 letters but none of 4. The size test comes
            // first because the subtraction is unsigned.
            for (const auto& s : with_short) windows += s.size() >= m ? s.size() - m + 1 : 0;
            // A pattern has 4 bits per letter, so there are 16^m of them; every third is tried to
            // keep the naive count affordable.
            for (uint32_t pattern = 0; pattern < (1u << (4 * m)); pattern += 3) {
                bool full = true;
                double words = 1;
                for (uint32_t g = 0; g < m; ++g) {
                    const uint32_t mask = (pattern >> (4 * g)) & 15u;
                    full = full && mask;
                    // Multiplies the number of letters each mask allows, giving the exact words
                    // the pattern covers. Pattern 0x135 is A, then A or T, then A or G: 1 x 2 x 2
                    // = 4 words.
                    words *= ((mask & 1) != 0) + ((mask & 2) != 0) + ((mask & 4) != 0) + ((mask & 8) != 0);
                }
                if (!full) continue;
                uint64_t hits = 0;
                for (const auto& s : with_short) {
                    for (size_t i = 0; i + m <= s.size(); ++i) {
                        bool match = true;
                        for (uint32_t q = 0; q < m; ++q) {
                            // The first letter of a window belongs to the highest four bits, so
                            // the masks are read from the top down here. In the loop above the
                            // order makes no difference to the product.
                            const uint32_t mask = (pattern >> (4 * (m - 1 - q))) & 15u;
                            match = match && (mask & (1u << to_num(s[i + q])));
                        }
                        hits += match;
                    }
                }
                if (pseudocount == 0) {
                    // Written as a product with the reciprocal because the comparison is exact:
                    // hits / windows can round to a neighbouring double. A pattern with no hit has
                    // the default in place of 0.
                    const double expected = hits ? hits * (1.0 / windows) : kDefaultPatternProbability;
                    ASSERT_EQ(kp[pattern], expected) << "m " << m << " pattern " << std::hex << pattern;
                } else {
                    // Both lengths add the same total to the windows: 256 times the pseudocount
                    // for m = 4, and 64 words at 4 times it for m = 3. That keeps a context in
                    // step with the sum of its four continuations, and the all-N pattern stays at
                    // 1.
                    const double expected =
                        (hits + added * words) / (windows + added * std::pow(4.0, static_cast<double>(m)));
                    ASSERT_NEAR(kp[pattern], expected, 1e-15 * expected)
                        << "m " << m << " pattern " << std::hex << pattern;
                }
            }
        }
    }
}

TEST(MarkovStatModel, PseudocountLeavesNoMotifImpossible) {
    // On 500 letters an order-4 model has seen few of its 1,024 words: without the pseudocount a
    // motif through an unseen context is given the tiny default frequency; with it, a context
    // never seen continues with every letter at 1/4.
    const auto seqs = random_sequences(5, 100, 7);
    const MarkovStatModel plain(seqs, true, 4, true, 0);
    const MarkovStatModel smoothed(seqs, true, 4, true, 0, kMarkovPseudocount);
    std::mt19937 rng(7);
    size_t below_default = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string word(8, 'A');
        for (char& c : word) c = "ACGT"[rng() % 4];
        const uint32_t code = string_to_code(word);
        SCOPED_TRACE(word);
        ASSERT_GT(smoothed.motif_probability_x4(code), 1e-7) << "seed 7";
        // The limit of 1e-7 lies between the 1.5e-5 of an eight-letter word under equal
        // frequencies and the default of 1e-9, so falling below it points to an unseen word.
        below_default += plain.motif_probability_x4(code) < 1e-7;
    }
    EXPECT_GT(below_default, 0u) << "the plain model has words it calls all but impossible";
}

TEST(BackgroundSupport, ObservationsPerWordAndTheHighestOrder) {
    struct Case {
        std::vector<int32_t> lengths;
        int32_t order;
        double observations;
        int32_t highest;  // of orders up to 4
    };
    // Order k needs words of k + 1 letters, so 100 letters give 96 windows at order 4, spread over
    // 4^5 = 1024 words: 4800 / 1024 = 4.7 per word. That is too few, while the 18.9 per word at
    // order 3 is enough, so 3 is the highest. Lengths 20, 5 and 3 give 19 + 4 + 2 = 25 pairs at
    // order 1.
    const std::vector<Case> cases = {
        {std::vector<int32_t>(50, 100), 4, 50 * 96 / 1024.0, 3},  // 50 sequences of 100 nt
        {std::vector<int32_t>(50, 100), 3, 50 * 97 / 256.0, 3},
        {std::vector<int32_t>(800, 200), 4, 800 * 196 / 1024.0, 4},
        {{20, 5, 3}, 1, 25 / 16.0, 0},  // too small for any order
        {{4, 4}, 4, 0.0, 0},            // shorter than a word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lengths.size()) + " sequences, order " + std::to_string(c.order));
        EXPECT_DOUBLE_EQ(observations_per_word(c.lengths, c.order), c.observations);
        EXPECT_EQ(highest_supported_order(c.lengths, 4), c.highest);
    }
}

TEST(MarkovStatModel, RefusesOtherLevels) {
    for (int level : {0, 5, -1}) {
        SCOPED_TRACE(level);
        try {
            // If the constructor accepts the level, FAIL ends the whole test at once and the
            // remaining levels are not tried.
            MarkovStatModel model({"ACGTACGTAC"}, false, level, true, 0);
            FAIL() << "level accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Supported levels for MarkovStatModel [1-4]");
        }
    }
}

TEST(MarkovStatModel, IterateSlotsIsAnOdometer) {
    std::vector<std::vector<uint32_t>> seen;
    // Two slots with three values each give 3^2 = 9 settings, and the first slot turns fastest.
    MarkovStatModel::iterate_slots(2, 3, [&](const std::vector<uint32_t>& d) {
        seen.push_back(d);
        return true;
    });
    const std::vector<std::vector<uint32_t>> expected = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1},
                                                         {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    EXPECT_EQ(seen, expected);
    int calls = 0;
    // Returning false stops the walk: the fifth call does so, long before the 8^3 = 512 settings
    // are through.
    MarkovStatModel::iterate_slots(3, 8, [&](const std::vector<uint32_t>&) { return ++calls < 5; });
    EXPECT_EQ(calls, 5);
}

// The fast tail walk against the walk over every i, over random (n, L, p, k, bound): equal bit
// for bit, including huge n, tiny and large p, k next to n and bounds that cut the summation.
TEST(BinomialScore, FastWalkEqualsPlainWalk) {
    const uint32_t seed = 2024;
    std::mt19937_64 rng(seed);
    const std::vector<uint32_t> sizes = {1, 2, 5, 37, 100, 800, 1999, 20000, 65535, 300000};
    std::vector<std::vector<double>> tables;
    for (uint32_t n : sizes) tables.push_back(calc_log10_binomial(n));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 30000; ++trial) {
        const size_t which = rng() % sizes.size();
        const uint32_t n = sizes[which];
        const int32_t windows = 1 + static_cast<int32_t>(rng() % 2000);
        double p;
        switch (rng() % 4) {
            case 0: p = std::pow(10.0, -18 * unit(rng)); break;        // tiny to 1
            case 1: p = std::pow(10.0, -6 * unit(rng)) * 1e-3; break;  // typical candidates
            case 2: p = unit(rng); break;
            default: p = 1.0 - std::pow(10.0, -16 * unit(rng)); break;  // next to 1
        }
        uint32_t k;
        switch (rng() % 3) {
            case 0: k = static_cast<uint32_t>(rng() % (n + 1)); break;
            // Takes 0 to 3 off n. The modulus shrinks to n + 1 for small n, so k cannot wrap below
            // 0: with n = 1 it is 1 or 0.
            case 1: k = n - static_cast<uint32_t>(rng() % std::min<uint32_t>(n + 1, 4)); break;  // near n
            default: {
                // The expected number of sequences with a hit, n x (1 - (1 - p)^L). For p near
                // 1e-18 the plain form would round 1 - p to 1 and give 0, while log1p and expm1
                // keep the small value. From there k reaches up to about five standard deviations
                // above the mean.
                const double mean = n * -std::expm1(windows * std::log1p(-p));
                k = static_cast<uint32_t>(std::min<double>(n, mean + unit(rng) * 5 * std::sqrt(mean + 1)));
            }
        }
        // About a third of the trials carry a bound. The ceiling is compared only in the others,
        // as a sum cut short by its bound returns a different figure from the full score.
        const double bound = (rng() % 3 == 0) ? unit(rng) * 3000 : 0.0;
        const double bonferroni = (rng() % 2) ? kBonferroni15x8 : 0.0;
        const double fast = binom_tail_score(p, windows, tables[which], k, bound, bonferroni);
        const double plain = binom_tail_score_plain(p, windows, tables[which], k, bound, bonferroni);
        // NaN is unequal to itself, so the equality check below would fail even when both walks
        // agree on it.
        if (std::isnan(plain)) {
            ASSERT_TRUE(std::isnan(fast));
            continue;
        }
        ASSERT_EQ(fast, plain) << "seed " << seed << " trial " << trial << " n " << n << " L " << windows << " p " << p
                               << " k " << k << " bound " << bound;
        // The score filter drops a candidate on the ceiling alone: it must never be below the score.
        if (bound == 0.0) {
            ASSERT_GE(binom_tail_score_ceiling(p, windows, tables[which], k, bonferroni), plain)
                << "seed " << seed << " trial " << trial;
        }
    }
}

TEST(BinomialScore, ThousandTermCapAndModelPath) {
    // Very flat tails: more than 1000 terms within five decades, so the cap decides.
    const auto lb = calc_log10_binomial(300000);
    // A sequence has a hit with probability 1 - 0.998^400, about 0.55, so the largest term lies
    // near i = 165,000, above each k here. The standard deviation is about 272, and the terms
    // within five decades of the peak span some 2,600 values of i.
    for (uint32_t k : {1u, 100000u, 140000u, 150000u}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(binom_tail_score(0.002, 400, lb, k, 0, 0), binom_tail_score_plain(0.002, 400, lb, k, 0, 0));
    }
    // Through a model with realistic codes and counts above the random weight.
    const uint32_t seed = 77;
    const auto seqs = random_sequences(800, 200, seed);
    const NucleotideModel model(seqs, true, true, 0);
    std::mt19937 rng(seed);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t code = random_full_code(rng);
        const double w = model.get_random_weight(code);
        // Adding at least 1 puts k above the whole part of the weight, unless the cap at 800
        // sequences takes effect. For a motif expected in all 800, k is not above the weight, and
        // the ceiling check below is skipped.
        const uint32_t k = static_cast<uint32_t>(std::min(800.0, w + 1 + (rng() % 40)));
        ASSERT_EQ(model.binom_by_code(code, k, 0), model.binom_by_code_plain(code, k, 0))
            << code_to_string(code) << " k " << k << " seed " << seed;
        // The score filter's figures: the very same weight, and a ceiling no score exceeds.
        const ScoreOutlook outlook = model.score_outlook(code, k);
        ASSERT_EQ(outlook.random_weight, w) << code_to_string(code) << " seed " << seed;
        // The weight is cut to its whole part before the comparison: with a weight of 3.7 a count
        // of 4 beats it and a count of 3 does not.
        ASSERT_EQ(outlook.beats_weight, std::trunc(w) < k);
        if (outlook.beats_weight) {
            ASSERT_GE(outlook.score_ceiling, model.binom_by_code(code, k, 0)) << code_to_string(code) << " k " << k;
        }
    }
}

// What the selection reads before summing a tail: the value binom_by_code returns unsummed for a
// bound far above it, and a ceiling no summed score exceeds; on a small set, and on 300,000
// sequences where the tails of common codes are flat enough for the thousand-term cap to decide.
TEST(BinomialScore, OutlookBeforeSummingBoundsTheScore) {
    const uint32_t seed = 78;
    for (const auto& [sequences, length] : {std::pair{800, 200}, std::pair{300000, 12}}) {
        SCOPED_TRACE(std::to_string(sequences) + " sequences");
        const NucleotideModel model(random_sequences(sequences, length, seed), true, true, 0);
        std::mt19937 rng(seed);
        for (int i = 0; i < 400; ++i) {
            uint32_t code = random_full_code(rng);
            if (i % 2) code |= 0xFFFF0000u;  // NNNN ahead: common codes, wide tails
            const double w = model.get_random_weight(code);
            const uint32_t k = static_cast<uint32_t>(
                std::clamp(w + static_cast<double>(rng() % 200) - 20.0, 1.0, static_cast<double>(sequences)));
            const StatModel::BinomOutlook outlook = model.binom_outlook(code, k);
            if (!outlook.walks) continue;
            const double summed = model.binom_by_code(code, k, 0);
            if (std::isnan(summed)) continue;
            ASSERT_GE(outlook.ceiling, summed) << code_to_string(code) << " k " << k;
            ASSERT_EQ(model.binom_by_code(code, k, kBoundMargin + outlook.largest + 1.0), outlook.largest)
                << code_to_string(code) << " k " << k;
        }
    }
}

// A selection's one evaluation of a candidate against the separate calls it stands for: the same
// weight, the same test against the best so far and the same score to the last bit, for counts
// below, at and above the weight, bests below and above the score, and no best at all.
TEST(BinomialScore, OneEvaluationOfACandidateMatchesTheSeparateCalls) {
    const uint32_t seed = 79;
    for (const auto& [sequences, length] : {std::pair{800, 200}, std::pair{300000, 12}}) {
        SCOPED_TRACE(std::to_string(sequences) + " sequences");
        const NucleotideModel model(random_sequences(sequences, length, seed), true, true, 0);
        std::mt19937 rng(seed);
        for (int i = 0; i < 600; ++i) {
            uint32_t code = random_full_code(rng);
            if (i % 3 == 1) code |= 0xFFFF0000u;  // NNNN ahead: common codes, wide tails
            const double w = model.get_random_weight(code);
            const uint32_t k = static_cast<uint32_t>(
                std::clamp(w + static_cast<double>(rng() % 240) - 40.0, 1.0, static_cast<double>(sequences)));
            const double min_count = (i % 5 == 0) ? static_cast<double>(k) + 1.0 : 0.0;
            const double full = model.binom_by_code(code, k, 0);
            for (const double best : {-1.0e5, 0.0, full - 1.0, full, full + 1.0, 2000.0}) {
                const bool test_best = best > -1.0e5;
                const StatModel::BinomCandidate got = model.binom_candidate(code, k, min_count, test_best, best);
                const std::string where =
                    code_to_string(code) + " k " + std::to_string(k) + " best " + std::to_string(best);
                ASSERT_EQ(got.weight, w) << where;
                const bool qualifies = !(static_cast<int64_t>(w) >= k || k < min_count);
                ASSERT_EQ(got.qualifies, qualifies) << where;
                if (!qualifies) continue;
                const StatModel::BinomOutlook outlook = model.binom_outlook(code, k);
                const bool cannot_beat =
                    test_best && outlook.walks && !(best > kBoundMargin + outlook.largest) && outlook.ceiling <= best;
                ASSERT_EQ(got.cannot_beat, cannot_beat) << where;
                if (cannot_beat) continue;
                const double expected = model.binom_by_code(code, k, best);
                if (std::isnan(expected)) {
                    ASSERT_TRUE(std::isnan(got.score)) << where;
                } else {
                    ASSERT_EQ(got.score, expected) << where;
                }
            }
        }
    }
}

// Letters left out of the search: the models read only the pieces between them.
TEST(LeftOutLetters, BackgroundModelsReadOnlyThePieces) {
    const std::vector<std::string> texts = set_with_n(21, 40, 80);
    const std::vector<std::string> pieces = pieces_of(texts);
    const std::vector<uint32_t> codes = sample_candidates(21, 300, {string_to_code("TGCRTCAW")});
    // Only frequencies and motif probabilities are compared between the two inputs. Cutting a text
    // into pieces changes the number of sequences and the windows per sequence, so scores need not
    // agree.
    const NucleotideModel flat(texts, true, true, 0), flat_pieces(pieces, true, true, 0);
    EXPECT_EQ(flat.get_frequencies(), flat_pieces.get_frequencies());
    for (const int32_t order : {1, 3}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const MarkovStatModel markov(texts, true, order, true, 0), markov_pieces(pieces, true, order, true, 0);
        for (const uint32_t code : codes)
            ASSERT_EQ(markov.motif_probability_x4(code), markov_pieces.motif_probability_x4(code))
                << code_to_string(code);
    }
    // Windows per sequence: 17 letters with an N in the middle keep 2 of their 10 windows.
    const NucleotideModel one({"ACGTACGTNACGTACGT"}, true, true, 0);
    // Each half of 8 letters has one window, and two strands make 4. Reading across the N would
    // give 20.
    EXPECT_EQ(one.get_avg_windows_per_sequence(), 4);
}
