// Threaded steps run with several worker counts on small inputs: light enough to run under
// ThreadSanitizer too, where a data race shows up even when the results agree.
#include <gtest/gtest.h>

#include <random>

#include "candidates/external_generator_cpu.hpp"
#include "base/run_parallel.hpp"
#include "finder/find_most_important_motif.hpp"
#include "support/sets.hpp"
#include "support/workers.hpp"
#include "stats/bernulli_stat_model.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

TEST(Threaded, GenerationGivesOneListForTwoAndThreeWorkers) {
    const auto set = planted_set(9, 30, 200, "TGCRTCAW", 0.3);
    const BernulliStatModel model(set, true, true, 0);
    std::vector<uint32_t> two, three;
    {
        WorkerOverride w(2);
        generate_external_hashes_cpu(0.02, model, true, two);
    }
    {
        WorkerOverride w(3);
        generate_external_hashes_cpu(0.02, model, true, three);
    }
    EXPECT_GT(two.size(), 1000u);
    EXPECT_EQ(two, three);
}

// The selection and its binomial score cache, with every worker count, over counts that tie.
TEST(Threaded, SelectionPicksTheSameBestForAnyWorkerCount) {
    const uint32_t seed = 77;
    const auto set = planted_set(seed, 40, 100, "TGCRTCAW", 0.5);
    const BernulliStatModel model(set, true, true, 0);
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
            EXPECT_EQ(best.hash, reference.hash);
            EXPECT_EQ(best.count, reference.count);
            EXPECT_EQ(best.score, reference.score);
        }
    }
}
