// The score filter's shortcuts against its full decision: the branch-free prefilter may only drop
// candidates that fail, and the pass limit by count may only rule out probabilities at which
// every count up to it fails. Random codes over small sets, both scores, with and without
// Bonferroni and a minimum presence.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "candidates/candidate_filters.hpp"
#include "codes/conversions.hpp"
#include "stats/markov_stat_model.hpp"
#include "stats/nucleotide_model.hpp"
#include "support/sets.hpp"

namespace octamotif {
namespace {

TEST(ScoreFilter, ShortcutsNeverDropACandidateThatPasses) {
    struct Case {
        bool binomial;
        double min_score;
        double bonferroni;
        double min_count;
        int markov;
    };
    const std::vector<Case> cases = {{true, 10, 0, 0, 0}, {true, 3, -9.4, 0, 2}, {true, 1, 0, 4.5, 0},
                                     {false, 8, 0, 0, 0}, {false, 30, 0, 2, 1},  {true, 0.5, 0, 0, 4}};
    const std::vector<std::string> texts = test_support::planted_set(5, 40, 90, "TGCRTCAW", 0.4);
    const std::vector<uint32_t> codes = test_support::sample_candidates(9, 3000, {string_to_code("TGCRTCAW")});
    for (const Case& c : cases) {
        SCOPED_TRACE("binomial " + std::to_string(c.binomial) + " min_score " + std::to_string(c.min_score));
        std::unique_ptr<StatModel> model;
        if (c.markov)
            model = std::make_unique<MarkovStatModel>(texts, true, c.markov, c.binomial, c.bonferroni);
        else
            model = std::make_unique<NucleotideModel>(texts, true, c.binomial, c.bonferroni);
        const uint32_t n = static_cast<uint32_t>(texts.size());
        const ScoreFilter filter(*model, c.min_score, c.min_count, n + 1, n + 1);
        std::mt19937 rng(c.markov + 17);
        std::vector<double> p;
        std::vector<uint32_t> k;
        std::vector<uint32_t> chosen;
        for (const uint32_t code : codes) {
            chosen.push_back(code);
            p.push_back(model->motif_probability_x4(code));
            k.push_back(static_cast<uint32_t>(rng() % (n + 1)));
        }
        std::vector<uint32_t> maybe(codes.size());
        const size_t m = filter.prefilter(p.data(), k.data(), codes.size(), maybe.data());
        size_t next = 0, passing = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            const bool passes = filter.passes(chosen[i], p[i], k[i]);
            passing += passes;
            const bool kept = next < m && maybe[next] == i;
            if (kept) ++next;
            ASSERT_TRUE(kept || !passes) << code_to_string(chosen[i]) << " count " << k[i];
            // A probability above the limit of any count at least k rules the candidate out.
            const uint32_t bound = k[i] + static_cast<uint32_t>(rng() % (n + 1 - k[i]));
            if (p[i] > filter.pass_limit(bound)) {
                ASSERT_FALSE(passes) << code_to_string(chosen[i]) << " count " << k[i];
            }
        }
        EXPECT_EQ(next, m);
        // Some candidates pass at the low minimum scores: the checks above are not vacuous.
        if (c.min_score <= 3) {
            EXPECT_GT(passing, 0u);
        }
    }
}

TEST(ScoreFilter, PassLimitsOfLargeSetsRuleOutOnlyFailingCounts) {
    // Beyond 1,024 the limits come from a grid of counts, and beyond 20,000 sequences the binomial
    // score is bounded by its ceiling: counts near the weight, where the decisions flip.
    struct Case {
        bool binomial;
        double min_score;
        uint32_t sequences;
    };
    const std::vector<Case> cases = {{true, 10, 30000}, {true, 100, 30000}, {false, 20, 30000}, {true, 10, 8000}};
    const std::vector<uint32_t> codes = test_support::sample_candidates(12, 3000, {string_to_code("TGCRTCAW")});
    for (const Case& c : cases) {
        SCOPED_TRACE("binomial " + std::to_string(c.binomial) + " min_score " + std::to_string(c.min_score) +
                     " sequences " + std::to_string(c.sequences));
        const std::vector<std::string> texts = test_support::random_sequences(c.sequences, 40, c.sequences);
        const NucleotideModel model(texts, true, c.binomial, 0.0);
        const ScoreFilter filter(model, c.min_score, 0.0, 4097, c.sequences + 1);
        std::mt19937 rng(c.sequences + 3);
        size_t passing = 0, ruled_out = 0;
        for (const uint32_t code : codes) {
            const double p = model.motif_probability_x4(code);
            const double weight = model.random_weight_of_probability(p);
            if (!(weight < c.sequences)) continue;
            const double spread = 12.0 * std::sqrt(weight + 1.0) + 20.0;
            const uint32_t k = static_cast<uint32_t>(
                std::min<double>(c.sequences, weight + spread * (static_cast<double>(rng() % 1000) / 1000.0)));
            const uint32_t bound = std::min<uint32_t>(c.sequences, k + static_cast<uint32_t>(rng() % 50));
            const bool passes = filter.passes(code, p, k);
            passing += passes;
            if (p > filter.pass_limit(bound)) {
                ++ruled_out;
                ASSERT_FALSE(passes) << code_to_string(code) << " count " << k << " bound " << bound;
            }
        }
        // Both outcomes occur: the check is not vacuous either way.
        EXPECT_GT(passing, 0u);
        EXPECT_GT(ruled_out, 0u);
    }
}

TEST(ScoreFilter, PassesWithoutSummingOnlyWhereTheSummedScorePasses) {
    // A candidate whose largest tail term lies far enough above min_score passes without its tail
    // summed. Over a large set, with counts around the weight where many terms are summed, each
    // decision is checked at min scores just below and just above the summed score itself.
    const std::vector<std::string> texts = test_support::random_sequences(30000, 40, 77);
    const std::vector<uint32_t> codes = test_support::sample_candidates(21, 400, {string_to_code("TGCRTCAW")});
    for (const double bonferroni : {0.0, -9.4}) {
        SCOPED_TRACE("bonferroni " + std::to_string(bonferroni));
        const NucleotideModel model(texts, true, true, bonferroni);
        std::mt19937 rng(5);
        size_t checked = 0, far_from_ceiling = 0;
        for (const uint32_t code : codes) {
            const double p = model.motif_probability_x4(code);
            const double weight = model.random_weight_of_probability(p);
            if (!(weight + 1 < 30000)) continue;
            const double spread = 6.0 * std::sqrt(weight + 1.0) + 5.0;
            const uint32_t k = static_cast<uint32_t>(
                std::min<double>(30000, weight + 1 + spread * (static_cast<double>(rng() % 1000) / 1000.0)));
            if (static_cast<int64_t>(weight) >= k) continue;
            const double score = model.binom_by_code(code, k, 0);
            const StatModel::BinomOutlook outlook = model.binom_outlook(code, k);
            if (outlook.largest + model.get_bonferroni_term() - score > 0.5) ++far_from_ceiling;
            for (const double min_score : {std::nextafter(score, -1e9), score, std::nextafter(score, 1e9)})
                for (const uint32_t band_counts : {0u, 4097u}) {  // with bands, some pass by their ceiling
                    const ScoreFilter filter(model, min_score, 0.0, band_counts, 0);
                    ASSERT_EQ(filter.passes(code, p, k), score >= min_score)
                        << code_to_string(code) << " count " << k << " score " << score << " min score " << min_score;
                }
            ++checked;
        }
        EXPECT_GT(checked, 100u);
        // Tails whose sum lifts the score well below the largest term: a shortcut that trusted the
        // term alone would fail here.
        EXPECT_GT(far_from_ceiling, 10u);
    }
}

}  // namespace
}  // namespace octamotif
