// Threaded steps run with several worker counts on small inputs: light enough to run under
// ThreadSanitizer too, where a data race shows up even when the results agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/run_parallel.hpp"
#include "candidates/generation.hpp"
#include "finder/find_most_important_motif.hpp"
#include "stats/nucleotide_model.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// A model with eight probability levels picked by a code of the code: many candidates share a
// probability, so with equal counts they tie on their score.
class LevelModel : public StatModel {
public:
    LevelModel(const std::vector<std::string>& set, bool binomial_score) : StatModel(set, true, binomial_score, 0.0) {}
    double motif_probability(uint32_t code) const override { return motif_probability_x4(code); }
    double motif_probability_x4(uint32_t code) const override {
        static constexpr double kLevels[8] = {1e-5, 3e-5, 1e-4, 3e-4, 1e-3, 2e-3, 5e-3, 1e-2};
        return kLevels[(code * 2654435761u) >> 29];
    }
};

// Candidates that qualify with the best score of the plain selection: more than one is a tie.
size_t best_score_holders(const std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                          const StatModel& model, bool binomial, const MotifData& best) {
    size_t holders = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const MotifData one = plain_selection({counts[i]}, {candidates[i]}, model, 0.0, binomial, {}, {}, true);
        holders += one.count != 0 && one.score == best.score;
    }
    return holders;
}

}  // namespace

// The selection and its binomial score cache, with every worker count, over counts that tie.
THREADED_TEST(Threaded, SelectionPicksTheSameBestForAnyWorkerCount) {
    const uint32_t seed = 77;
    const auto set = planted_set(seed, 40, 100, "TGCRTCAW", 0.5);
    const NucleotideModel model(set, true, true, 0);
    const auto candidates = sample_candidates(seed, 5000, {});
    std::mt19937 rng(seed);
    std::vector<uint32_t> counts(candidates.size());
    for (auto& c : counts) c = static_cast<uint32_t>(rng() % 12);  // many equal counts, so ties
    for (const bool binomial : {true, false}) {
        SCOPED_TRACE(binomial ? "binomial" : "chi-squared");
        MotifData reference;
        for (const uint32_t workers : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, seed " + std::to_string(seed));
            WorkerOverride w(workers);
            std::vector<double> cache(candidates.size(), 0.0);
            const MotifData best = find_most_important_motif(counts, candidates, model, 2.0, binomial, {}, cache, true);
            if (workers == 1) {
                reference = best;
                EXPECT_NE(best.count, 0u);
                continue;
            }
            EXPECT_EQ(best.code, reference.code);
            EXPECT_EQ(best.count, reference.count);
            EXPECT_EQ(best.score, reference.score);
        }
    }
}

// The parallel selection against the plain argmax in index order, at 1, 2 and 3 workers: scores
// computed afresh, and scores taken from the cache for unchanged counts. Lists of every length
// from empty up leave chunks without a qualifying candidate and slots no chunk reaches; few
// probability levels and counts make the best score shared, where the lowest index must win.
// Counts set at the integer part of the random weight (never qualifying) or one above it, and a
// minimum count equal to the highest count, probe both qualifying bounds.
THREADED_TEST(Threaded, SelectionMatchesAPlainArgmaxAtAnyWorkerCount) {
    // Counts: drawn from 0..max_count, or the integer part of each candidate's random weight plus
    // 0 (kAtWeight) or plus 0 or 1 (kAtOrAboveWeight).
    enum class Counts { kRandom, kAtWeight, kAtOrAboveWeight };
    struct Case {
        uint32_t seed;
        size_t candidates;
        Counts kind;
        uint32_t max_count;
        double min_count;
        bool ties;  // the best score is held by more than one candidate
    };
    const Counts random = Counts::kRandom;
    const std::vector<Case> cases = {
        {1, 0, random, 10, 0, false},
        {2, 1, random, 10, 0, false},
        {3, 2, random, 10, 1, false},
        {4, 5, random, 10, 0, false},
        {5, 7, random, 40, 3.5, false},
        {6, 37, random, 12, 0, false},
        {7, 400, random, 12, 2, true},
        {8, 3000, random, 12, 0, true},
        {9, 3000, random, 40, 10, true},
        {10, 400, random, 12, 12, true},            // only the highest count qualifies
        {11, 400, Counts::kAtWeight, 0, 0, false},  // none qualifies
        {12, 400, Counts::kAtOrAboveWeight, 0, 0, true},
    };
    const std::vector<std::string> set = planted_set(31, 40, 100, "TGCRTCAW", 0.5);
    for (const bool binomial : {true, false}) {
        const LevelModel model(set, binomial);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(binomial ? "binomial" : "chi-squared") + ", seed " + std::to_string(c.seed) +
                         ", " + std::to_string(c.candidates) + " candidates");
            std::mt19937 rng(c.seed);
            std::vector<uint32_t> candidates = sample_candidates(c.seed, c.candidates, {});
            candidates.resize(std::min(candidates.size(), c.candidates));
            std::vector<uint32_t> counts(candidates.size()), previous(candidates.size());
            std::vector<double> cache(candidates.size());
            for (size_t i = 0; i < candidates.size(); ++i) {
                const uint32_t at_weight = static_cast<uint32_t>(std::trunc(model.get_random_weight(candidates[i])));
                counts[i] = c.kind == Counts::kRandom     ? static_cast<uint32_t>(rng() % (c.max_count + 1))
                            : c.kind == Counts::kAtWeight ? at_weight
                                                          : at_weight + static_cast<uint32_t>(rng() % 2);
                previous[i] = rng() % 3 ? counts[i] : counts[i] + 1;   // a third changed since the last round
                cache[i] = static_cast<double>(1 + rng() % 30) / 2.0;  // stand-in scores, many equal
            }
            const MotifData fresh = plain_selection(counts, candidates, model, c.min_count, binomial, {}, {}, true);
            const MotifData cached =
                plain_selection(counts, candidates, model, c.min_count, binomial, previous, cache, false);
            if (c.ties) {
                EXPECT_GT(best_score_holders(counts, candidates, model, binomial, fresh), 1u);
            }
            for (const uint32_t workers : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::to_string(workers) + " workers");
                const WorkerOverride override_workers(workers);
                std::vector<double> scratch_cache(candidates.size(), 0.0), used_cache = cache;
                const std::vector<uint32_t> given = counts;
                const MotifData got_fresh = find_most_important_motif(counts, candidates, model, c.min_count, binomial,
                                                                      {}, scratch_cache, true);
                // A count that cannot qualify is set to 0 (it can only fall); the others are kept.
                for (size_t i = 0; i < candidates.size(); ++i) {
                    const bool qualifies = static_cast<int64_t>(model.get_random_weight(candidates[i])) < given[i] &&
                                           given[i] >= c.min_count;
                    ASSERT_EQ(counts[i], qualifies ? given[i] : 0u) << "candidate " << i;
                }
                const MotifData got_cached = find_most_important_motif(counts, candidates, model, c.min_count, binomial,
                                                                       previous, used_cache, false);
                for (const auto& [got, expected] : {std::pair{got_fresh, fresh}, std::pair{got_cached, cached}}) {
                    EXPECT_EQ(got.code, expected.code);
                    EXPECT_EQ(got.count, expected.count);
                    if (expected.count != 0) {
                        EXPECT_EQ(got.score, expected.score);  // an empty record has no score
                    }
                }
            }
        }
    }
}

// Scores that cannot beat the best so far are left unsummed and summed when a later round needs
// them. Over three rounds, each taking the cache of the round before, dropping the count of the
// last best and lowering a third of the other counts, the selection matches a plain argmax over
// freshly summed scores, at 1, 2 and 3 workers. Two orders: the first best ahead of everything it
// leaves unsummed (so that one of those becomes the next best), and candidates by ascending score
// (each a new best by a little, which a ceiling set too low would pass over).
THREADED_TEST(Threaded, SelectionSumsLaterTheScoresItLeftUnsummed) {
    const uint32_t seed = 91;
    const auto set = planted_set(seed, 40, 100, "TGCRTCAW", 0.5);
    const NucleotideModel model(set, true, true, 0);
    const auto sampled = sample_candidates(seed, 3000, {});
    std::mt19937 rng(seed);
    std::vector<uint32_t> sampled_counts(sampled.size());
    for (auto& c : sampled_counts) c = static_cast<uint32_t>(rng() % 14);
    for (const bool ascending : {false, true}) {
        std::vector<uint32_t> candidates = sampled, start = sampled_counts;
        if (ascending) {
            std::vector<std::pair<double, uint32_t>> by_score;
            for (size_t i = 0; i < sampled.size(); ++i)
                if (start[i] > 0)
                    by_score.emplace_back(model.binom_by_code(sampled[i], start[i], 0.0), static_cast<uint32_t>(i));
            std::sort(by_score.begin(), by_score.end());
            candidates.clear();
            start.clear();
            for (const auto& [score, i] : by_score) {
                if (std::isnan(score)) continue;
                candidates.push_back(sampled[i]);
                start.push_back(sampled_counts[i]);
            }
        } else {
            start[0] = 38;  // the first best
        }
        for (const uint32_t workers : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(ascending ? "ascending scores, " : "first best ahead, ") +
                         std::to_string(workers) + " workers");
            const WorkerOverride override_workers(workers);
            std::mt19937 lower(seed + workers);
            std::vector<uint32_t> counts = start, previous;
            std::vector<double> cache(candidates.size(), 0.0);
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                const MotifData expected = plain_selection(counts, candidates, model, 0.0, true, {}, {}, true);
                ASSERT_NE(expected.count, 0u);
                const MotifData got =
                    find_most_important_motif(counts, candidates, model, 0.0, true, previous, cache, round == 0);
                EXPECT_EQ(got.code, expected.code);
                EXPECT_EQ(got.count, expected.count);
                EXPECT_EQ(got.score, expected.score);
                previous = counts;
                for (size_t i = 0; i < counts.size(); ++i) {
                    if (candidates[i] == got.code)
                        counts[i] = 0;
                    else if (counts[i] > 1 && lower() % 3 == 0)
                        --counts[i];
                }
            }
        }
    }
}
