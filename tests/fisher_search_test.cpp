// The discriminative search against a plain loop over all 15^8 words (counts of every word in
// both sets, the same score and the same tie rule), at 1, 2 and 3 workers; later iterations
// against sweeping every word again; the first pass's set reduction against a direct scan.
#include "finder/fisher_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/run_parallel.hpp"
#include "candidates/generation.hpp"
#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "stats/nucleotide_model.hpp"
#include "support/brute_force.hpp"
#include "support/sanitizers.hpp"
#include "support/sets.hpp"
#include "support/workers.hpp"

namespace octamotif {
namespace {

using test_support::kSanitized;
using test_support::WorkerOverride;

// Checks FisherSearch by reaching the same answers along slower routes on generated data.
// make_sets produces the texts, their parsed form and a background model taken from the positives,
// and both routes then work on that one object. For a first choice, plain_best scores whole
// candidate blocks and its winner is compared through expect_same. For later choices, the search
// is compared with itself in the mode that sweeps at each iteration. The last test leaves the
// search out and checks sequences_without against a per-sequence brute-force count.
struct Sets {
    std::vector<std::string> positive_texts, control_texts;
    SequenceSet positives, control;
    std::unique_ptr<StatModel> model;
};

// The control texts use seed + 1, so the two sets do not start from the same seed, while one seed
// still reproduces the whole case. The model sees the positive texts only, so the control set has
// no influence on which candidate words are generated.
Sets make_sets(uint32_t seed, size_t n_pos, size_t n_neg, size_t length, const std::string& motif, double share) {
    Sets s;
    s.positive_texts = test_support::planted_set(seed, n_pos, length, motif, share);
    s.control_texts = test_support::random_sequences(static_cast<uint32_t>(n_neg), static_cast<uint32_t>(length),
                                                     seed + 1);
    s.positives = parse_sequences(s.positive_texts);
    s.control = parse_sequences(s.control_texts);
    s.model = std::make_unique<NucleotideModel>(s.positive_texts, true, true, 0.0);
    return s;
}

// The best word by definition: every candidate word the generation makes under the chance-presence
// limit, counted in both sets, scored, the highest score of at least min_score winning and the
// lowest code winning a tie. The generation's blocks are shared out to workers, each keeping the
// best of its blocks; the blocks' bests are compared in order.
FisherChoice plain_best(const Sets& s, double min_score, double max_probability) {
    // Both tables are built once, before the workers start, and each worker's counters then refer
    // to them.
    const BitsetTable pos_table(s.positives, true), neg_table(s.control, true);
    const FisherTest test(static_cast<uint32_t>(s.positives.count), static_cast<uint32_t>(s.control.count));
    // One score per possible pair of counts, so the loop below looks a score up instead of running
    // the test for each word. Counts run from 0 up to and including the set size, hence the + 1:
    // 30 positives and 26 controls need 31 x 27 = 837 entries.
    std::vector<std::vector<double>> score(s.positives.count + 1, std::vector<double>(s.control.count + 1));
    for (int32_t kp = 0; kp <= s.positives.count; ++kp)
        for (int32_t kn = 0; kn <= s.control.count; ++kn) score[kp][kn] = test.score(kp, kn);
    const CandidateBlocks blocks(max_probability, *s.model, true);
    std::vector<FisherChoice> per_block(kX4CodeCount);
    SafeCounter counter(kX4CodeCount);
    // Counters, scratch space and buffers are local to each worker. The only shared result is
    // per_block, where a slot is written just by the worker that claimed its block, so no lock is
    // needed.
    run_parallel(worker_count(), [&](uint32_t) {
        BitsetCounter pos(pos_table), neg(neg_table);
        GenerationScratch scratch;
        std::vector<uint32_t> codes, kp, kn;
        for (Claim c = counter.claim(16); !c.empty(); c = counter.claim(16))
            for (uint32_t h = c.begin; h < c.end; ++h) {
                // append_block adds to the end of codes, so without the clear the previous block's
                // words would be counted again under this block. The count buffers are then sized
                // to match codes one to one.
                codes.clear();
                blocks.append_block(h, scratch, codes);
                kp.resize(codes.size());
                kn.resize(codes.size());
                pos.count(codes.data(), codes.size(), kp.data());
                neg.count(codes.data(), codes.size(), kn.data());
                FisherChoice best;
                // The start value lies below every score that can pass min_score here. As the
                // comparison is strict, the first of several equal scores stays, which gives the
                // lowest code as long as a block lists its codes in ascending order.
                double best_score = -1.0;
                for (size_t t = 0; t < codes.size(); ++t) {
                    const double sc = score[kp[t]][kn[t]];
                    if (sc >= min_score && sc > best_score) {
                        best_score = sc;
                        best = FisherChoice{codes[t], kp[t], kn[t], sc};
                    }
                }
                // A block with no word at or above min_score stores a default choice, whose count
                // of 0 marks it as empty for the final comparison.
                per_block[h] = best;
            }
    });
    FisherChoice best;
    // Going through the slots in block order makes the result independent of which worker finished
    // first. If blocks 3 and 7 both reach 4.2, block 3 stays, because a later block must score
    // strictly higher.
    for (const FisherChoice& c : per_block)
        if (c.count > 0 && (best.count == 0 || c.score > best.score)) best = c;
    return best;
}

void expect_same(const FisherChoice& a, const FisherChoice& b) {
    // Comparing the words as text makes a failure show the letters instead of two code numbers.
    EXPECT_EQ(code_to_string(a.code), code_to_string(b.code));
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.control_count, b.control_count);
    EXPECT_DOUBLE_EQ(a.score, b.score);
}

TEST(FisherSearch, FirstChoiceIsThePlainLoopsAtEveryWorkerCount) {
    if (kSanitized) GTEST_SKIP() << "the plain loop visits all 15^8 words";
    // The two cases differ in balance as well: 30 positives against 26 controls, then 20 against
    // 40.
    struct Case {
        uint32_t seed;
        size_t n_pos, n_neg, length;
        double share, min_score, max_probability;
    };
    // Chance-presence limits keep the plain loop short: it counts every word the generation makes.
    for (const Case& c : std::vector<Case>{{11, 30, 26, 70, 0.6, 3.0, 0.05}, {12, 20, 40, 50, 0.0, 1.0, 0.02}}) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        const Sets s = make_sets(c.seed, c.n_pos, c.n_neg, c.length, "TGCRTCAW", c.share);
        // Computed once per case, before any override exists, so all three worker counts are held
        // to the same reference.
        const FisherChoice expected = plain_best(s, c.min_score, c.max_probability);
        // Without this, two searches that both found nothing would agree and the test would pass
        // without comparing a word.
        EXPECT_GT(expected.count, 0u);
        for (const uint32_t workers : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            const WorkerOverride override(workers);
            FisherSettings settings;
            settings.setup.complementary = true;
            settings.min_score = c.min_score;
            settings.max_probability = c.max_probability;
            FisherSearch search(settings, s.positives, s.control, *s.model);
            expect_same(search.next({}), expected);
        }
    }
}

TEST(FisherSearch, LaterChoicesEqualSweepingEveryWordAgain) {
    if (kSanitized) GTEST_SKIP() << "each sweep visits all 15^8 words";
    const Sets s = make_sets(21, 40, 40, 80, "CACGTGAW", 0.5);
    std::vector<std::vector<FisherChoice>> runs;
    // The first run, one worker sweeping at each iteration, is the reference. The other two leave
    // that setting off, with one and with three workers.
    for (const auto& [workers, plain] : std::vector<std::pair<uint32_t, bool>>{{1, true}, {1, false}, {3, false}}) {
        const WorkerOverride override(workers);
        FisherSettings settings;
        settings.setup.complementary = true;
        settings.min_score = 2.0;
        settings.max_probability = 0.05;
        settings.sweep_every_iteration = plain;
        FisherSearch search(settings, s.positives, s.control, *s.model);
        std::vector<uint32_t> excluded;
        std::vector<FisherChoice> choices;
        for (int i = 0; i < 4; ++i) {
            // The list holds all words chosen so far, not just the latest one, so each call
            // depends on the whole history.
            const FisherChoice c = search.next(excluded);
            choices.push_back(c);
            // The empty choice is stored before the loop ends, so the runs must also agree on when
            // the words run out.
            if (c.count == 0) break;
            excluded.push_back(c.code);
        }
        runs.push_back(choices);
    }
    // At least one call must have been made with a word excluded, otherwise only first choices
    // would be compared.
    ASSERT_GE(runs[0].size(), 2u);
    for (size_t r = 1; r < runs.size(); ++r) {
        ASSERT_EQ(runs[r].size(), runs[0].size());
        for (size_t i = 0; i < runs[0].size(); ++i) {
            SCOPED_TRACE(testing::Message() << "run " << r << " choice " << i);
            expect_same(runs[r][i], runs[0][i]);
        }
    }
}

TEST(FisherSearch, SequencesWithoutDropsEverySequenceHoldingAMotif) {
    const std::vector<std::string> texts = test_support::planted_set(5, 60, 90, "GATAAGNN", 0.4);
    const SequenceSet set = parse_sequences(texts);
    const std::vector<uint32_t> excluded = {string_to_code("GATAAGNN"), string_to_code("CCGCGGNN")};
    for (const bool complementary : {true, false}) {
        std::vector<std::string> expected;
        // Each sequence is counted as a set of its own, so a count of 0 means the word is absent
        // from it. A sequence is kept only if both words are absent.
        for (const std::string& t : texts)
            if (test_support::brute_force_count(std::vector<std::string>{t}, excluded[0], complementary) == 0 &&
                test_support::brute_force_count(std::vector<std::string>{t}, excluded[1], complementary) == 0)
                expected.push_back(t);
        const SequenceSet kept = sequences_without(set, excluded, complementary);
        const SequenceSet want = parse_sequences(expected);
        EXPECT_EQ(kept.count, want.count);
        EXPECT_EQ(kept.lengths, want.lengths);
        EXPECT_EQ(kept.nucleotides, want.nucleotides);
        // Together with the next check this proves that the case drops some sequences and keeps
        // others; an all-or-nothing result would test little.
        EXPECT_GT(kept.count, 0);
        EXPECT_LT(kept.count, set.count);
    }
}

}  // namespace
}  // namespace octamotif
