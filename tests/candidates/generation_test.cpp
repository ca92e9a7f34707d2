/*
 * Checks candidate generation and the two filters that follow it by comparing their output with
 * slower, independently written counts and loops. Two stub models, one built on a factor table and
 * one on a per-code map, feed chosen probabilities, including NaN and infinity, into the same
 * interface as the real models. A code packs eight 4-bit nucleotide masks with the first position
 * in the highest bits; its upper 16 bits select a block and its lower 16 bits vary inside it.
 * Random inputs come from fixed seeds, and the worker count is overridden per scope to show that
 * results do not depend on it.
 */
#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/run_parallel.hpp"
#include "candidates/generation.hpp"
#include "candidates/generation_kernel.hpp"
#include "candidates/score_bands.hpp"
#include "codes/conversions.hpp"
#include "finder/find_most_important_motif.hpp"
#include "stats/markov_stat_model.hpp"
#include "stats/nucleotide_model.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Sequences of length 100: L = 93 on one strand, 186 on both.
std::vector<std::string> hundred_sequences() { return random_sequences(100, 100, 5); }

// A model whose probability is table[low] * table[high] for a table the test chooses; it can hide
// the table from the generation so that the per-block path is used.
class TableStatModel : public StatModel {
public:
    // The sequences passed to the base class do not influence the probabilities here, which come
    // from the table alone. The flag decides whether callers can see that table.
    TableStatModel(std::vector<double> factors, bool shown)
        : StatModel(hundred_sequences(), false, true, 0), table(std::move(factors)), expose(shown) {}
    double motif_probability(uint32_t code) const override { return motif_probability_x4(code); }
    // The low 16 bits hold positions five to eight and the high 16 bits positions one to four.
    // Both halves index the same table without a bounds check, so it needs 65536 entries.
    double motif_probability_x4(uint32_t code) const override { return table[code & 0xFFFFu] * table[code >> 16]; }
    // Returning null is how a model says it has no factor table, which leaves the generation with
    // nothing but calls for single codes. The pointer refers to a member, so it is valid only
    // while the model lives.
    const std::vector<double>* probability_x4_table() const override { return expose ? &table : nullptr; }

private:
    std::vector<double> table;
    bool expose;
};

// A model whose probability is looked up per code (default 1e-3).
class MapStatModel : public StatModel {
public:
    // The second argument picks the binomial or the chi-squared score in the base class, so one
    // stub serves tests of both.
    MapStatModel(std::unordered_map<uint32_t, double> by_code, bool binomial_score)
        : StatModel(hundred_sequences(), false, binomial_score, 0), p(std::move(by_code)) {}
    double motif_probability(uint32_t code) const override { return motif_probability_x4(code); }
    // A code missing from the map gets 1e-3 instead of an error, so a test lists just the codes
    // that need a special probability.
    double motif_probability_x4(uint32_t code) const override {
        const auto it = p.find(code);
        return it == p.end() ? 1e-3 : it->second;
    }

private:
    std::unordered_map<uint32_t, double> p;
};

// Number of 8-tuples of masks (both strands: canonical ones) whose product of nucleotide counts is
// at most `limit`, counted without the generation: a walk over the products of popcounts.
uint64_t neutral_count(double limit, bool complementary) {
    // Indexed by the number of letters in a mask: 4 masks have one letter, 6 have two, 4 have
    // three and 1 has all four. Size 0 has no ways because an empty position matches nothing.
    const uint64_t masks_of_size[5] = {0, 4, 6, 4, 1};
    std::map<uint64_t, uint64_t> products = {{1, 1}};
    for (int pos = 0; pos < 8; ++pos) {
        // The next position is built in a separate map, since adding to the map being walked would
        // mix products of different lengths.
        std::map<uint64_t, uint64_t> next;
        for (const auto& [product, ways] : products)
            for (uint64_t c = 1; c <= 4; ++c) next[product * c] += ways * masks_of_size[c];
        products.swap(next);
    }
    uint64_t all = 0;
    for (const auto& [product, ways] : products)
        if (static_cast<double>(product) <= limit) all += ways;
    // On one strand each code stands for itself, so no pairing with reverse complements is needed.
    if (!complementary) return all;
    // Codes equal to their reverse complement: the last four positions mirror the first four.
    std::map<uint64_t, uint64_t> half = {{1, 1}};
    // A mask and its complement have the same number of letters, so each of the four free
    // positions contributes its count twice, hence the factor c * c.
    for (int pos = 0; pos < 4; ++pos) {
        std::map<uint64_t, uint64_t> next;
        for (const auto& [product, ways] : half)
            for (uint64_t c = 1; c <= 4; ++c) next[product * c * c] += ways * masks_of_size[c];
        half.swap(next);
    }
    uint64_t palindromes = 0;
    for (const auto& [product, ways] : half)
        if (static_cast<double>(product) <= limit) palindromes += ways;
    // Codes that differ from their reverse complement come in pairs of equal product, and one of
    // each pair is kept. A self-complementary code has no partner, so adding those once more
    // before halving counts them fully. For limit 1 this is (65536 + 256) / 2 = 32896.
    return (all + palindromes) / 2;
}

// The binary search needs an ascending list, which is the order the generation is expected to
// deliver.
bool contains(const std::vector<uint32_t>& list, const char* motif) {
    return std::binary_search(list.begin(), list.end(), string_to_code(motif));
}

}  // namespace

// The expected number agrees with 1 - (1 - 0.3)^(1/93): the chance per window at which 93 windows
// together reach 0.3. A maximum of zero must give exactly zero.
TEST(Generation, ProbabilityLimit) {
    EXPECT_EQ(probability_limit(0.3, 93), 0.0038278694089490806);
    EXPECT_EQ(probability_limit(0.0, 93), 0.0);
}

// In the neutral model a position with c letters has probability c/4. NNNNAAAA therefore has 1/256
// = 0.00390625, just above the limit of about 0.003828, while NNNAAAAA has 1/1024 and passes. With
// both strands, one code of a reverse-complement pair stays, AAAAAAAA rather than TTTTTTTT.
TEST(Generation, LimitAndCanonicalOrientationOnSingleBlocks) {
    const NucleotideModel model(hundred_sequences(), false, true, 0, Background::neutral);
    const auto idx = calc_idx_x4();
    const double p_limit = probability_limit(0.3, 93);
    struct Case {
        const char* motif;
        bool complementary;
        double limit;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"NNNNAAAA", false, p_limit, false}, {"NNNAAAAA", false, p_limit, true},    {"AAAAAAAA", true, 1.0, true},
        {"TTTTTTTT", true, 1.0, false},      {"TTTTTTTT", false, 1.0, true},        {"AATTAATT", true, 1.0, true},
        {"ACGTACGT", true, 1.0, true},       {"NNNNAAAA", false, 0.00390625, true},  // equal to the limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.motif);
        const uint32_t code = string_to_code(c.motif);
        // The dense index is the high half's index times kX4CodeCount plus the low half's index,
        // so the division recovers the block that holds the motif.
        const uint32_t high = code_to_idx_x4(code, idx) / kX4CodeCount;
        std::vector<uint32_t> fast;
        generate_blocks(model, c.complementary, c.limit, high, high + 1, fast);
        EXPECT_EQ(fast, plain_generation_walk(model, c.complementary, c.limit, high * kX4CodeCount,
                                              (high + 1) * kX4CodeCount));
        // Agreement with the walk could hide a mistake common to both, so the outcome for the
        // named motif is also fixed by hand.
        EXPECT_EQ(contains(fast, c.motif), c.kept);
    }
}

// The neutral model's products are exact: a code is kept when the product of its positions'
// nucleotide counts is at most p_limit * 4^8.
TEST(Generation, NeutralCountMatchesIndependentCount) {
    const NucleotideModel one_strand(hundred_sequences(), false, true, 0, Background::neutral);
    const NucleotideModel both_strands(hundred_sequences(), true, true, 0, Background::neutral);
    // The three smallest values must give empty lists: at 0.001 on one strand the scaled limit is
    // about 0.7, below the smallest possible product of 1. At 0.02 it is about 14.2 on one strand
    // and 7.1 on both.
    for (double max_probability : {0.0, 0.0001, 0.001, 0.01, 0.02}) {
        // The casts give both pointers the base type, which a braced list needs to have a single
        // element type.
        for (const StatModel* model :
             {static_cast<const StatModel*>(&one_strand), static_cast<const StatModel*>(&both_strands)}) {
            const bool complementary = model == &both_strands;
            SCOPED_TRACE(std::to_string(max_probability) + (complementary ? " both strands" : " one strand"));
            std::vector<uint32_t> candidates = {1, 2, 3};  // replaced
            generate_candidates(max_probability, *model, complementary, candidates);
            // A neutral probability is the product of letter counts divided by 4^8, so scaling the
            // limit by 65536 makes it comparable with whole-number products.
            const double limit = probability_limit(max_probability, model->get_avg_windows_per_sequence()) * 65536.0;
            EXPECT_EQ(candidates.size(), neutral_count(limit, complementary)) << "limit x 4^8 " << limit;
            EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
            // Two equal neighbours in a sorted list would be a duplicate, so finding none shows
            // that the codes are unique.
            EXPECT_EQ(std::adjacent_find(candidates.begin(), candidates.end()), candidates.end());
            if (max_probability == 0.02) {
                EXPECT_TRUE(contains(candidates, "AAAAAAAA"));
                EXPECT_EQ(contains(candidates, "TTTTTTTT"), !complementary);
                EXPECT_TRUE(contains(candidates, "AATTAATT"));  // its own reverse complement
                EXPECT_TRUE(contains(candidates, "ACGTACGT"));
                EXPECT_FALSE(contains(candidates, "NNNNAAAA"));
            }
        }
    }
}

TEST(Generation, SameListForEveryWorkerCount) {
    const uint32_t default_workers = worker_count();
    const auto seqs = random_sequences(50, 400, 21, "AACGT");
    const NucleotideModel bernulli(seqs, true, true, 0);
    const MarkovStatModel markov(seqs, true, 2, true, 0);
    // Run 0 is the nucleotide model on one strand, run 1 the same model on both strands, and run 2
    // the Markov model on both strands.
    for (int run = 0; run < 3; ++run) {
        const bool complementary = run != 0;
        const StatModel& model = run < 2 ? static_cast<const StatModel&>(bernulli) : markov;
        SCOPED_TRACE(run);
        std::vector<uint32_t> reference;
        // One worker has to come first, because its list becomes the reference for the others.
        for (uint32_t workers : {1u, 2u, 3u, 7u}) {
            WorkerOverride override(workers);
            std::vector<uint32_t> candidates;
            generate_candidates(0.01, model, complementary, candidates);
            // A long list is required so that the comparison between worker counts covers a real
            // split of the work.
            ASSERT_GT(candidates.size(), 100000u);
            ASSERT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
            if (workers == 1) reference = candidates;
            EXPECT_EQ(candidates, reference) << workers << " workers";
        }
    }
    EXPECT_EQ(worker_count(), default_workers) << "the override ends with its scope";
}

// Block generation against the walk over every dense index, on random runs of high halves, for
// every model kind (sorted-table path and per-block path), random limits and both strand modes.
TEST(Generation, BlocksEqualPlainWalkOnRandomRanges) {
    const uint32_t seed = 4242;
    std::mt19937 rng(seed);
    const auto seqs = random_sequences(40, 150, seed, "ACGTT");
    std::vector<std::unique_ptr<StatModel>> models;
    models.push_back(std::make_unique<NucleotideModel>(seqs, false, true, 0, Background::neutral));
    models.push_back(std::make_unique<NucleotideModel>(seqs, false, true, 0));
    models.push_back(std::make_unique<MarkovStatModel>(seqs, false, 1, true, 0));
    models.push_back(std::make_unique<MarkovStatModel>(seqs, false, 2, true, 0));
    models.push_back(std::make_unique<MarkovStatModel>(seqs, false, 3, true, 0));
    models.push_back(std::make_unique<MarkovStatModel>(seqs, false, 4, true, 0));
    // The table is spoiled after it is computed, so the remaining entries are ordinary
    // probabilities and the three odd ones stand among them.
    std::vector<double> odd_table = calc_probability_x4(calc_frequencies_ratio(seqs));
    odd_table[0x1234] = NAN;  // a table the sorted path cannot use
    odd_table[0x4321] = INFINITY;
    odd_table[0x2222] = -0.5;
    models.push_back(std::make_unique<TableStatModel>(odd_table, true));
    // The same kind of table without the odd entries, but hidden, so this model is generated
    // through single-code probabilities.
    models.push_back(std::make_unique<TableStatModel>(calc_probability_x4(calc_frequencies_ratio(seqs)), false));
    std::uniform_real_distribution<double> exponent(-7, -1);
    for (size_t m = 0; m < models.size(); ++m) {
        for (int trial = 0; trial < 2; ++trial) {
            // The start stays at least five below the block count and the span is at most four, so
            // high + span never runs past the last block.
            const uint32_t high = static_cast<uint32_t>(rng() % (kX4CodeCount - 4));
            const uint32_t span = 1 + static_cast<uint32_t>(rng() % 4);
            const double limit = std::pow(10.0, exponent(rng));
            const bool complementary = rng() % 2;
            // Both lists start with a marker value. If the block generation cleared its output
            // instead of appending, the marker would be missing and the comparison would fail.
            std::vector<uint32_t> fast = {7}, plain = {7};  // appended to
            generate_blocks(*models[m], complementary, limit, high, high + span, fast);
            const std::vector<uint32_t> walk = plain_generation_walk(*models[m], complementary, limit,
                                                                     high * kX4CodeCount, (high + span) * kX4CodeCount);
            plain.insert(plain.end(), walk.begin(), walk.end());
            ASSERT_EQ(fast, plain) << "model " << m << " high " << high << " limit " << limit << " seed " << seed;
        }
    }
    // Both odd entries fall into blocks that are compared here.
    for (uint32_t code : {0x1234u, 0x4321u, 0x2222u}) {
        // The odd entry's dense index is used as the high half here, so the odd factor enters the
        // product of each code in the block. None of the three has an empty position, so they also
        // occur as low halves in each block.
        const uint32_t high = calc_idx_x4()[code];
        std::vector<uint32_t> fast;
        // Index 6 is the model with the visible spoiled table, so inserting a model before it in
        // the list would silently change what is tested here.
        generate_blocks(*models[6], true, 1e-3, high, high + 1, fast);
        const uint32_t first = high * kX4CodeCount, last = (high + 1) * kX4CodeCount;
        ASSERT_EQ(fast, plain_generation_walk(*models[6], true, 1e-3, first, last)) << std::hex << code;
    }
}

TEST(Generation, RunGroupsHoldTheBlocksCodesOfEachRunUnderItsCap) {
    // Each run of a block, taken group by group (letter 7) in order of probability under a cap,
    // against the block's codes of that run whose probability is not above the cap; both strand
    // settings, every model form.
    const uint32_t seed = 515;
    std::mt19937 rng(seed);
    const auto seqs = random_sequences(40, 150, seed, "ACGTT");
    std::vector<std::unique_ptr<StatModel>> models;
    models.push_back(std::make_unique<NucleotideModel>(seqs, false, true, 0, Background::neutral));
    models.push_back(std::make_unique<NucleotideModel>(seqs, false, true, 0));
    for (int32_t order = 1; order <= 4; ++order)
        models.push_back(std::make_unique<MarkovStatModel>(seqs, false, order, true, 0));
    models.push_back(std::make_unique<TableStatModel>(calc_probability_x4(calc_frequencies_ratio(seqs)), false));
    std::uniform_real_distribution<double> exponent(-8, -2);
    for (size_t m = 0; m < models.size(); ++m) {
        for (const bool complementary : {false, true}) {
            const CandidateBlocks blocks(0.3, *models[m], complementary);
            // Just the last model, whose table is hidden, is expected to have unsorted runs. A new
            // model added after it would break this condition.
            EXPECT_EQ(blocks.runs_sorted(), m + 1 < models.size());
            if (!blocks.runs_sorted()) continue;
            GenerationScratch scratch;
            for (int trial = 0; trial < 4; ++trial) {
                const uint32_t h = static_cast<uint32_t>(rng() % kX4CodeCount);
                std::vector<uint32_t> whole;
                blocks.append_block(h, scratch, whole);
                std::vector<RunBySeven> runs(CandidateBlocks::kRunsPerBlock);
                blocks.runs_by_seven(h, runs.data());
                // A run fixes the masks of positions five and six, 15 * 15 = 225 combinations. Run
                // 16 gives 16 / 15 + 1 = 2 and 16 % 15 + 1 = 2, so bits 8 to 15 of its codes are
                // 0x22.
                for (uint32_t run = 0; run < 225; ++run) {
                    // Each seventh run has no cap, so its complete content is compared; the others
                    // are cut at a random probability between 1e-8 and 1e-2.
                    const double cap = run % 7 == 0 ? INFINITY : std::pow(10.0, exponent(rng));
                    std::vector<uint32_t> expected;
                    // The cap is inclusive: a code whose probability equals it belongs to the
                    // expected list.
                    for (const uint32_t code : whole)
                        if (((code >> 8) & 0xFFu) == (((run / 15 + 1) << 4) | (run % 15 + 1)) &&
                            !(models[m]->motif_probability_x4(code) > cap))
                            expected.push_back(code);
                    const RunBySeven& groups = runs[run];
                    std::vector<uint32_t> got;
                    // Letter seven is the mask in bits 4 to 7. It starts at 1 because mask 0 would
                    // be an empty position.
                    for (uint32_t l7 = 1; l7 < 16; ++l7) {
                        uint32_t codes[RunBySeven::kGroupCodes];
                        double p[RunBySeven::kGroupCodes];
                        // Fills both arrays in step, with codes[i] belonging to p[i], and returns
                        // how many entries are valid; the rest of the buffers must not be read.
                        const uint32_t n = group_candidates(groups, l7, cap, codes, p);
                        // The group's least probability bounds every code of the group.
                        if (n > 0) {
                            ASSERT_LE(groups.least_probability(l7), p[0]);
                        }
                        for (uint32_t i = 0; i < n; ++i) {
                            ASSERT_EQ((codes[i] >> 4) & 0xFu, l7) << code_to_string(codes[i]);
                            ASSERT_EQ(p[i], models[m]->motif_probability_x4(codes[i])) << code_to_string(codes[i]);
                            // Argument 0 is not a mask of letter seven but asks for a lower bound
                            // over the whole run.
                            ASSERT_GE(p[i], groups.least_probability(0)) << code_to_string(codes[i]);
                            if (i > 0) {
                                ASSERT_LE(p[i - 1], p[i]);
                            }
                        }
                        got.insert(got.end(), codes, codes + n);
                    }
                    // The groups arrive ordered by probability, while the block lists its codes in
                    // ascending order, so the collected codes are sorted before comparing.
                    std::sort(got.begin(), got.end());
                    ASSERT_EQ(got, expected) << "model " << m << " block " << h << " run " << run;
                }
            }
        }
    }
}

TEST(Generation, BlocksLeaveOutTheRunsNotWanted) {
    // A block made with a set of wanted runs holds exactly the codes of those runs that the whole
    // block holds, under random caps and run sets; both strand settings, every model form whose
    // runs are sorted.
    const uint32_t seed = 616;
    std::mt19937 rng(seed);
    const auto seqs = random_sequences(40, 150, seed, "ACGTT");
    std::vector<std::unique_ptr<StatModel>> models;
    models.push_back(std::make_unique<NucleotideModel>(seqs, false, true, 0));
    models.push_back(std::make_unique<MarkovStatModel>(seqs, false, 2, true, 0));
    std::uniform_real_distribution<double> exponent(-8, -2);
    for (size_t m = 0; m < models.size(); ++m) {
        for (const bool complementary : {false, true}) {
            const CandidateBlocks blocks(0.3, *models[m], complementary);
            ASSERT_TRUE(blocks.runs_sorted());
            GenerationScratch scratch;
            for (int trial = 0; trial < 6; ++trial) {
                const uint32_t h = static_cast<uint32_t>(rng() % kX4CodeCount);
                // Trials 0 and 3 are uncapped, so leaving out runs is tested both by itself and
                // together with a cap.
                const double cap = trial % 3 == 0 ? INFINITY : std::pow(10.0, exponent(rng));
                uint8_t wanted[CandidateBlocks::kRunsPerBlock];
                // A share of 1 makes each run wanted, since any number modulo 1 is 0; a share of 4
                // keeps about a quarter.
                const uint32_t share = 1 + rng() % 4;  // one run in `share` wanted, about
                for (uint8_t& w : wanted) w = rng() % share == 0 ? 1 : 0;
                // The last trial wants no run at all, and the block must then append nothing.
                if (trial == 5) std::fill(std::begin(wanted), std::end(wanted), 0);
                std::vector<uint32_t> whole, got;
                blocks.append_block(h, scratch, whole, cap);
                blocks.append_block(h, scratch, got, cap, wanted);
                std::vector<uint32_t> expected;
                for (const uint32_t code : whole) {
                    // Inverse of the run numbering: masks 2 and 2 in bits 12 to 15 and 8 to 11
                    // give (2 - 1) * 15 + 2 - 1 = 16. The masks are never 0 in a generated code,
                    // so the index stays within 0 to 224.
                    const uint32_t run = (((code >> 12) & 0xFu) - 1) * 15 + ((code >> 8) & 0xFu) - 1;
                    if (wanted[run]) expected.push_back(code);
                }
                ASSERT_EQ(got, expected) << "model " << m << " block " << h << " trial " << trial;
            }
        }
    }
}

// ---- Filters --------------------------------------------------------------------------------

namespace {

// Probability at which a set of n sequences of `windows` windows has the given random weight.
double probability_for_weight(double weight, double n, int32_t windows) {
    // Solves weight = n * (1 - (1 - p)^windows) for p. A weight of 2.7 with 100 sequences and 93
    // windows gives about 0.000294. The log1p and expm1 forms keep the digits that subtracting
    // from 1 would lose for such small values; a weight above n yields NaN.
    return -std::expm1(std::log1p(-weight / n) / windows);
}

}  // namespace

TEST(ContrastFilter, KeepsOrderAndDropsTiesAndNaN) {
    const uint32_t a = string_to_code("AAAAAAAA"), c = string_to_code("CCCCCCCC"), g = string_to_code("GGGGGGGG"),
                   t = string_to_code("TTTTTTTT"), n = string_to_code("NNNNNNNN");
    // c: probability 0 with count 0 gives 0/0 chi-squared; n: probability 1 gives NaN binomial scores.
    const MapStatModel chi2_model({{c, 0.0}, {n, 1.0}}, false);
    // With a count of 0 the chi-squared score (0 - E)^2 / E is E itself, here about 8.9, so this
    // value lies exactly on the threshold for a and t.
    const double e = chi2_model.get_random_weight(a);  // absent: scores its expected count
    for (uint32_t workers : {1u, 2u, 7u}) {
        WorkerOverride override(workers);
        std::vector<uint32_t> candidates = {a, c, g, t};
        // Counts are matched to candidates by position, so the 40 belongs to g, which scores about
        // 109 and is dropped. The maximum is exclusive, so a and t, which score exactly e, go as
        // well.
        filter_by_contrast(e, chi2_model, {0, 0, 40, 0}, candidates, false);
        EXPECT_EQ(candidates, (std::vector<uint32_t>{})) << "E >= max drops; NaN drops; far count drops";
        candidates = {a, c, g, t};
        // Raising the maximum by the smallest possible step lets a and t through, which shows that
        // the tie alone had removed them.
        filter_by_contrast(std::nextafter(e, 1e9), chi2_model, {0, 0, 40, 0}, candidates, false);
        EXPECT_EQ(candidates, (std::vector<uint32_t>{a, t}));

        const MapStatModel binom_model({{n, 1.0}}, true);
        candidates = {a, g, n, t};
        // The third candidate is now n, so the count of 5 belongs to the motif with probability 1,
        // and the others have count 0.
        filter_by_contrast(1e-12, binom_model, {0, 0, 5, 0}, candidates, true);
        EXPECT_EQ(candidates, (std::vector<uint32_t>{a, g, t})) << "count 0 scores 0; NaN drops";
        candidates.clear();
        filter_by_contrast(1.0, binom_model, {}, candidates, true);
        EXPECT_TRUE(candidates.empty());
    }
}

THREADED_TEST(ContrastFilter, MatchesPlainLoopForEveryWorkerCount) {
    const uint32_t seed = 8;
    std::mt19937 rng(seed);
    const NucleotideModel model(random_sequences(100, 120, seed), true, true, 0);
    std::vector<uint32_t> all;
    generate_blocks(model, true, 1e-3, 20000, 20001, all);
    std::vector<uint32_t> counts(all.size());
    for (auto& k : counts) k = static_cast<uint32_t>(rng() % 30);
    for (bool binomial : {false, true}) {
        const double max_score = binomial ? 3.0 : 20.0;
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < all.size(); ++i) {
            const double s =
                binomial ? model.binom_by_code(all[i], counts[i], 0) : model.chi2_by_code(all[i], counts[i]);
            // Written as max > score so that a NaN score compares false and is dropped, the same
            // rule the filter has to follow.
            if (max_score > s) expected.push_back(all[i]);
        }
        ASSERT_GT(expected.size(), 0u);
        // Together with the check above this proves that the threshold splits the list; a filter
        // keeping or dropping everything could not pass.
        ASSERT_LT(expected.size(), all.size());
        for (uint32_t workers : {1u, 2u, 3u, 7u}) {
            WorkerOverride override(workers);
            std::vector<uint32_t> candidates = all;
            filter_by_contrast(max_score, model, counts, candidates, binomial);
            EXPECT_EQ(candidates, expected) << workers << " workers, seed " << seed;
        }
    }
}

TEST(ScoreFilter, ThresholdsOfTheThreeTests) {
    const uint32_t x = string_to_code("ACGTACGT"), y = string_to_code("TTTTACGT");
    // Random weight 2.7 for x: a count of 2 fails, 3 passes.
    const double px = probability_for_weight(2.7, 100, 93);
    const MapStatModel model({{x, px}, {y, 1e-5}}, true);
    // The cases below rely on the weight lying between 2 and 3, so the test stops here if the
    // inverse formula and the model disagree.
    ASSERT_NEAR(model.get_random_weight(x), 2.7, 1e-9);
    struct Case {
        uint32_t code;
        uint32_t count;
        double min_count;
        double min_score;
        bool kept;
    };
    const double s3 = model.score(x, 3, 0);
    // Each row isolates one threshold. For x the weight 2.7 truncates to 2, and 2 < 2 fails while
    // 2 < 3 passes. For y a minimum of 5.5 rejects 5, which it would accept if the minimum were
    // cut to an integer. The weight of y is about 0.09, truncated to 0, so a count of 0 fails.
    const std::vector<Case> cases = {
        {x, 2, 0, 0, false},   {x, 3, 0, 0, true},                         // truncated weight 2 must be below the count
        {y, 5, 5.5, 0, false}, {y, 6, 5.5, 0, true},                       // count against min_count as doubles
        {x, 3, 0, s3, true},   {x, 3, 0, std::nextafter(s3, 1e9), false},  // equal score passes
        {y, 0, 0, 0, false},                                               // weight 0 is not below 0
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint32_t> candidates = {cases[i].code};
        std::vector<uint32_t> counts = {cases[i].count};
        filter_by_score(cases[i].min_score, cases[i].min_count, model, candidates, counts);
        EXPECT_EQ(candidates.size(), cases[i].kept ? 1u : 0u);
        EXPECT_EQ(counts.size(), candidates.size());
    }
    // A score that is not a number fails: chi-squared of a motif with probability 0 and count
    // above its weight is infinite, not NaN, so use a NaN probability through chi-squared.
    const MapStatModel nan_model({{x, NAN}}, false);
    std::vector<uint32_t> candidates = {x};
    std::vector<uint32_t> counts = {50};
    filter_by_score(-1e300, 0, nan_model, candidates, counts);
    EXPECT_TRUE(candidates.empty());
}

THREADED_TEST(ScoreFilter, MatchesPlainLoopWithCountsAlignedForEveryWorkerCount) {
    const uint32_t seed = 31;
    std::mt19937 rng(seed);
    for (const bool binomial : {true, false}) {
        SCOPED_TRACE(binomial ? "binomial" : "chi-squared");
        const NucleotideModel model(random_sequences(200, 100, seed), false, binomial, 0);
        for (size_t size : {0u, 1u, 5u, 31u, 33u, 5000u}) {  // below 32 entries the chunk size is 1
            std::vector<uint32_t> all;
            std::vector<uint32_t> all_counts;
            generate_blocks(model, false, 1e-2, 40000, 40001, all);
            // The block may hold fewer codes than asked for, so the size is an upper bound and the
            // list is never padded with zero codes.
            all.resize(std::min(all.size(), size));
            for (size_t i = 0; i < all.size(); ++i) all_counts.push_back(static_cast<uint32_t>(rng() % 60));
            const double min_score = binomial ? 2.0 : 8.0, min_count = 3.5;
            std::vector<uint32_t> expected;
            std::vector<uint32_t> expected_counts;
            for (size_t i = 0; i < all.size(); ++i) {
                const uint32_t k = all_counts[i];
                // The reference applies the three tests one by one: the minimum count and minimum
                // score accept equality, while the truncated weight must be strictly below the
                // count.
                if (k >= min_count && static_cast<int64_t>(model.get_random_weight(all[i])) < k &&
                    model.score(all[i], k, 0) >= min_score) {
                    expected.push_back(all[i]);
                    expected_counts.push_back(k);
                }
            }
            // Short lists may keep nothing or everything by chance, so a real split is demanded
            // just for the largest size.
            if (size >= 5000) {
                ASSERT_GT(expected.size(), 10u);
                ASSERT_LT(expected.size(), all.size());
            }
            for (uint32_t workers : {1u, 2u, 3u, 7u}) {
                WorkerOverride override(workers);
                std::vector<uint32_t> candidates = all;
                std::vector<uint32_t> counts = all_counts;
                filter_by_score(min_score, min_count, model, candidates, counts);
                EXPECT_EQ(candidates, expected) << size << " candidates, " << workers << " workers, seed " << seed;
                // Counts must be removed together with their candidates; a filter that compacted
                // just one list would pair the survivors with foreign counts.
                EXPECT_EQ(counts, expected_counts) << size << " candidates, " << workers << " workers, seed " << seed;
            }
        }
    }
}

// The filter with bands (a long list) keeps exactly what the plain three tests keep.
THREADED_TEST(ScoreFilter, LongListsWithBandsMatchThePlainTests) {
    const uint32_t seed = 505;
    std::mt19937 rng(seed);
    for (const bool binomial : {true, false}) {
        SCOPED_TRACE(binomial ? "binomial" : "chi-squared");
        const NucleotideModel model(random_sequences(60, 80, seed), true, binomial, 0);
        std::vector<uint32_t> all;
        std::vector<uint32_t> all_counts;
        while (all.size() < 100000) {
            uint32_t code = 0;
            // Adding 1 to a remainder of 15 gives masks 1 to 15, so no position is empty.
            for (int p = 0; p < 8; ++p) code = (code << 4) | (1 + rng() % 15);
            // The count drawn from this weight lies from 6 below to 14 above it, rounded and held
            // within 0 to 60. A weight of 2.7 gives counts from 0 to 17.
            const double w = model.get_random_weight(code);
            all.push_back(code);
            // Counts around the weight, where the tests are closest to their thresholds.
            all_counts.push_back(static_cast<uint32_t>(std::clamp<double>(std::round(w + (rng() % 21) - 6.0), 0, 60)));
        }
        const double min_score = binomial ? 4.0 : 12.0;
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < all.size(); ++i) {
            const uint32_t k = all_counts[i];
            // A minimum of 1.5 means at least two occurrences, since counts are whole numbers.
            if (k >= 1.5 && std::trunc(model.get_random_weight(all[i])) < k && model.score(all[i], k, 0) >= min_score)
                expected.push_back(all[i]);
        }
        ASSERT_GT(expected.size(), 100u);
        std::vector<uint32_t> candidates = all;
        std::vector<uint32_t> counts = all_counts;
        filter_by_score(min_score, 1.5, model, candidates, counts);
        EXPECT_EQ(candidates, expected) << "seed " << seed;
    }
}

THREADED_TEST(Threaded, GenerationGivesOneListForTwoAndThreeWorkers) {
    const auto set = planted_set(9, 30, 200, "TGCRTCAW", 0.3);
    const NucleotideModel model(set, true, true, 0);
    std::vector<uint32_t> two, three;
    {
        // The override lasts until the end of this block, so the two worker counts never overlap.
        WorkerOverride w(2);
        generate_candidates(0.02, model, true, two);
    }
    {
        WorkerOverride w(3);
        generate_candidates(0.02, model, true, three);
    }
    // Two empty lists would also be equal, so a minimum length is required before the comparison
    // means anything.
    EXPECT_GT(two.size(), 1000u);
    EXPECT_EQ(two, three);
}
