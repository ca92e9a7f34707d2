// The score bands: verdicts by count band against the figures they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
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
#include "stats/markov_stat_model.hpp"
#include "stats/nucleotide_model.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

// Every verdict a band gives must be the one the figures themselves give: over random
// probabilities and probabilities within a few hundred-thousandths of each flip, for several models,
// minimum scores and every count.
TEST(ScoreBands, VerdictsAgreeWithTheFigures) {
    const uint32_t seed = 404;
    std::mt19937 rng(seed);
    // The sequences come from the same fixed seed as the probabilities, so a failing run repeats
    // exactly, and the seed is printed with the failure.
    const auto seqs = random_sequences(120, 90, seed);
    struct Case {
        const char* name;
        std::unique_ptr<StatModel> model;
        double min_score;
    };
    // The cases are pushed one at a time because unique_ptr makes Case move-only, and a vector's
    // initializer list would have to copy it.
    std::vector<Case> cases;
    cases.push_back({"binomial, min 2", std::make_unique<NucleotideModel>(seqs, true, true, 0), 2.0});
    cases.push_back({"binomial, min 40", std::make_unique<NucleotideModel>(seqs, true, true, 0), 40.0});
    cases.push_back({"binomial with Bonferroni, min 100",
                     std::make_unique<NucleotideModel>(seqs, false, true, -9.4, Background::neutral), 100.0});
    cases.push_back(
        {"chi-squared, min 30", std::make_unique<NucleotideModel>(seqs, false, false, 0, Background::neutral), 30.0});
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatModel& model = *c.model;
        const uint32_t n = static_cast<uint32_t>(model.sequence_count());
        const ScoreBands bands(model, c.min_score, n);
        size_t exact = 0, total = 0;
        for (uint32_t k = 0; k <= n; ++k) {
            // The weight is truncated before the comparison: a weight of 4.9 counts as 4, so k = 5
            // beats it and k = 4 does not.
            const auto beats = [&](double p) { return std::trunc(model.random_weight_of_probability(p)) < k; };
            const auto reaches = [&](double p) { return model.score_ceiling_of_probability(p, k) >= c.min_score; };
            const double weight_flip = crossing(beats);
            // Both conditions go into this search because a pass needs both, so the flip found is
            // that of the combined verdict.
            const double score_flip = crossing([&](double p) { return p <= weight_flip && reaches(p); });
            for (int trial = 0; trial < 60; ++trial) {
                double p;
                switch (trial % 3) {
                    // Spreads p evenly over the exponents from 1e-10 to 0.1, while the other two
                    // choices stay within 3e-5 of a flip, relative to its value.
                    case 0: p = std::pow(10.0, -9 * unit(rng)) * 0.1; break;
                    case 1: p = weight_flip * (1 + (unit(rng) - 0.5) * 6e-5); break;
                    default: p = score_flip * (1 + (unit(rng) - 0.5) * 6e-5); break;
                }
                const ScoreBands::Verdict verdict = bands.classify(p, k);
                // Only the spread-out trials are counted, since close to a flip the bands may well
                // leave the decision to the exact path.
                if (trial % 3 == 0) {
                    ++total;
                    exact += verdict == ScoreBands::Verdict::kExact;
                }
                // kExact makes no claim about the outcome, so there is nothing to compare.
                if (verdict == ScoreBands::Verdict::kExact) continue;
                const bool passes = beats(p) && reaches(p);
                ASSERT_EQ(verdict == ScoreBands::Verdict::kPassesCeiling, passes)
                    << "k " << k << " p " << p << " seed " << seed;
            }
        }
        // Nearly everything away from the flips is settled by the bands.
        EXPECT_LT(exact, total / 20) << exact << " of " << total << " left to the exact path";
    }
}
