// The counting runs: worked examples, the same counts at any worker count, masking and split
// recounts, and the summary line. Starts threads (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cpu_features.hpp"
#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "candidates/generation_kernel.hpp"
#include "codes/conversions.hpp"
#include "engine/counting_runs.hpp"
#include "engine/counting_summary.hpp"
#include "engine/direct_counter.hpp"
#include "engine/grouped_counter.hpp"
#include "engine/prepared_set.hpp"
#include "engine/scan_kernels.hpp"
#include "engine/window_codes.hpp"
#include "input/fasta_reader.hpp"
#include "support/brute_force.hpp"
#include "support/codes.hpp"
#include "support/engine_inputs.hpp"
#include "support/recording_observer.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

// Counting runs

THREADED_TEST(CountingRuns, WorkedExamples) {
    // The 9-letter sequence has two windows, AAAACCCC and AAACCCCA, and the 8-letter one has a
    // single window, GGGGTTTT, whose reverse complement is AAAACCCC.
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT"});
    const std::vector<uint32_t> candidates = {code("AAAACCCC"), code("AAACCCCA"), code("CCCCCCCC")};
    PreparedSet data;
    prepare_set(make_params(5, 3, true), set, data);
    std::vector<uint32_t> counts;
    count_all(counts, candidates, data);
    // AAAACCCC scores 2: the first sequence holds it directly and the second on its other strand.
    // Counts are numbers of sequences, in the order of the candidates.
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1, 0}));

    // split run after excluding AAAANNNN per window
    const std::vector<uint32_t> split_candidates = {code("AAAACCCC"), code("AAACCCCA"), code("GGGGTTTT")};
    std::vector<uint32_t> split_counts;
    count_all(split_counts, split_candidates, data);
    // GGGGTTTT and AAAACCCC are reverse complements, so with both strands counted they must get
    // the same 2.
    EXPECT_EQ(split_counts, (std::vector<uint32_t>{2, 1, 2}));
    const auto params = make_params(5, 3, true, {code("AAAANNNN")});
    PreparedSet main, split;
    prepare_set(params, set, main);
    prepare_split_set(params, set, split);
    // The three windows give six codes over both strands. AAAANNNN hits AAAACCCC directly and
    // GGGGTTTT through its reverse complement, so those two windows put 4 codes in the split set,
    // and AAACCCCA leaves 2 in the main set. Both sizes carry the same 7 extra entries.
    EXPECT_EQ(split.codes.size(), 4u + 7);
    EXPECT_EQ(main.codes.size(), 2u + 7);
    // The counts passed in must be those from before the exclusion, since they are updated in
    // place. Here {2, 1, 2} becomes {0, 1, 0}: only AAACCCCA keeps its window.
    recount_affected(split_counts, split_candidates, main, split);
    EXPECT_EQ(split_counts, (std::vector<uint32_t>{0, 1, 0}));

    // Starts with two stale values to show that the output is cut to the number of candidates,
    // even when there are none.
    std::vector<uint32_t> none{5, 6};
    count_all(none, {}, data);
    EXPECT_TRUE(none.empty());
}

// Takes the one-worker counts as the reference, ties them to brute force, then demands identical
// counts, in the same order, from 2, 3 and 7 workers.
THREADED_TEST(CountingRuns, SameCountsForAnyWorkerCount) {
    const uint32_t seed = 555;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 70, 90);
    const auto windows = windows_of(set);
    const auto candidates = random_candidates(rng, windows);
    PreparedSet data;
    prepare_set(make_params(4, 3, true), set, data);
    std::vector<uint32_t> reference;
    {
        // The inner scope ends this override before the loop below sets its own worker counts.
        WorkerOverride override(1);
        count_all(reference, candidates, data);
    }
    // Without this check, the comparisons below would only prove that the worker counts agree with
    // each other, not that they are right.
    for (size_t i = 0; i < candidates.size(); ++i)
        ASSERT_EQ(reference[i], brute_force_count(windows, candidates[i], true));
    for (uint32_t workers : {2u, 3u, 7u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " workers " + std::to_string(workers));
        WorkerOverride override(workers);
        std::vector<uint32_t> counts;
        count_all(counts, candidates, data);
        EXPECT_EQ(counts, reference);
    }
}

THREADED_TEST(CountingRuns, TellTheObserverHowFarTheyAreAtAnyWorkerCount) {
    const uint32_t seed = 556;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 70, 90);
    const auto candidates = random_candidates(rng, windows_of(set));
    PreparedSet data;
    prepare_set(make_params(4, 3, true), set, data);
    // Progress texts have the form "counting done/total"; with 500 candidates each must end in
    // "/500", whichever worker sent it.
    const std::string total = "/" + std::to_string(candidates.size());
    for (uint32_t workers : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " workers " + std::to_string(workers));
        WorkerOverride override(workers);
        test_support::RecordingObserver observer;
        std::vector<uint32_t> counts;
        count_all(counts, candidates, data, observer);
        const auto calls = observer.calls();
        ASSERT_FALSE(calls.empty());
        // The final position is looked for among all calls instead of in the last one, so the test
        // does not depend on the order in which workers report.
        bool reached_end = false;
        for (const std::string& call : calls) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            ASSERT_EQ(call.rfind("counting ", 0), 0u) << call;
            EXPECT_EQ(call.substr(call.find('/')), total) << call;
            reached_end = reached_end || call == "counting " + std::to_string(candidates.size()) + total;
        }
        EXPECT_TRUE(reached_end) << "the chunk that ends the list is reported";
    }
}

// Masks two equal prepared sets with the same motifs, one through the threaded run and one through
// the test helper, and compares them after each motif.
THREADED_TEST(CountingRuns, MaskingMatchesFinderHelper) {
    const uint32_t seed = 808;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 40, 80);
    const auto windows = windows_of(set);
    for (uint32_t workers : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " workers " + std::to_string(workers));
        WorkerOverride override(workers);
        PreparedSet data, reference;
        prepare_set(make_params(4, 3, true), set, data);
        prepare_set(make_params(4, 3, true), set, reference);
        // Masks pile up: each motif is applied to data already masked by the earlier ones. The
        // motifs are drawn from the unmasked windows, so one may hit windows that are already
        // gone.
        for (int k = 0; k < 4; ++k) {
            const uint32_t motif = random_motif(rng, windows, 0.4);
            mask_motif_windows(data, motif, true);
            mask_like_finder(reference, motif, true);
            ASSERT_EQ(data.sequence_ids, reference.sequence_ids);
            ASSERT_EQ(data.window_counts, reference.window_counts);
        }
    }
}

// Excludes motifs one at a time and checks that updating the old counts gives the same result as a
// full count on the masked data, a full count on data rebuilt from the set, and brute force.
THREADED_TEST(CountingRuns, SplitRunAfterMaskingEqualsFullRun) {
    for (uint32_t seed : {11u, 12u}) {
        std::mt19937 rng(seed);
        const auto set = random_set(rng, 60, 90);
        const auto windows = windows_of(set);
        const auto candidates = random_candidates(rng, windows);
        for (bool complementary : {true, false}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " both strands " + std::to_string(complementary));
            std::vector<uint32_t> excluded;
            PreparedSet data, split;
            prepare_set(make_params(5, 3, complementary), set, data);
            std::vector<uint32_t> counts;
            count_all(counts, candidates, data);
            // On entry to each step, counts holds the result for the motifs excluded so far, and
            // data is masked by those same motifs.
            for (int step = 0; step < 4; ++step) {
                excluded.push_back(random_motif(rng, windows, 0.3));
                // Only the newest motif is masked here because data keeps its earlier masks,
                // whereas the split and rebuilt sets start from the raw set and need the whole
                // list.
                mask_like_finder(data, excluded.back(), complementary);
                // The prefix and suffix lengths differ from those of data on purpose of the call:
                // the recount has to work with two sets prepared differently.
                prepare_split_set(make_params(4, 0, complementary, excluded), set, split);
                for (uint32_t workers : {1u, 3u}) {
                    WorkerOverride override(workers);
                    // Each worker count starts from its own copy of the counts from before this
                    // step.
                    std::vector<uint32_t> updated = counts;
                    recount_affected(updated, candidates, data, split);
                    std::vector<uint32_t> full(candidates.size(), 0);
                    count_all(full, candidates, data);
                    ASSERT_EQ(updated, full) << "step " << step;
                    PreparedSet rebuilt;
                    prepare_set(make_params(5, 3, complementary, excluded), set, rebuilt);
                    std::vector<uint32_t> fresh;
                    count_all(fresh, candidates, rebuilt);
                    ASSERT_EQ(fresh, full);
                    for (size_t i = 0; i < candidates.size(); ++i)
                        ASSERT_EQ(full[i], brute_force_count(windows, candidates[i], complementary, excluded));
                    // Carried forward only after the last worker count. Doing so after the first
                    // would hand the second run counts that are already updated, and its recount
                    // would prove nothing.
                    if (workers == 3) counts = updated;
                }
            }
        }
    }
}

THREADED_TEST(CountingRuns, LargeSetsCountExactlyOnBothEngines) {
    // Beyond 4,096 sequences a head's codes are counted on the sparse engine or through its flag
    // sets, whichever reads less; full runs and split recounts against brute force.
    for (bool complementary : {true, false}) {
        SCOPED_TRACE("both strands " + std::to_string(complementary));
        // Each strand setting has its own seed, so the two passes run on different sets and
        // candidates.
        std::mt19937 rng(complementary ? 70001 : 70002);
        const auto set = random_set(rng, 70000, 14);
        const auto windows = windows_of(set);
        const auto candidates = random_candidates(rng, windows);
        std::vector<uint32_t> excluded;
        PreparedSet data, split;
        prepare_set(make_params(6, 3, complementary), set, data);
        std::vector<uint32_t> counts;
        count_all(counts, candidates, data);
        // These counts are also the starting point of the recounts below, so they are verified
        // first.
        for (size_t i = 0; i < candidates.size(); ++i)
            ASSERT_EQ(counts[i], brute_force_count(windows, candidates[i], complementary))
                << code_to_string(candidates[i]);
        excluded.push_back(random_motif(rng, windows, 0.3));
        mask_like_finder(data, excluded.back(), complementary);
        prepare_split_set(make_params(5, 0, complementary, excluded), set, split);
        for (uint32_t workers : {1u, 3u}) {
            WorkerOverride override(workers);
            std::vector<uint32_t> updated = counts;
            recount_affected(updated, candidates, data, split);
            for (size_t i = 0; i < candidates.size(); ++i)
                ASSERT_EQ(updated[i], brute_force_count(windows, candidates[i], complementary, excluded))
                    << code_to_string(candidates[i]);
        }
    }
}

// With the last parameter set, one hit of an excluded motif drops the whole sequence, not just the
// window. In the worked example above, excluding AAAANNNN this way would take AAACCCCA from 1 to
// 0, because its sequence also holds AAAACCCC.
THREADED_TEST(CountingRuns, WholeSequenceExclusion) {
    const uint32_t seed = 21;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 50, 60);
    const auto windows = windows_of(set);
    const auto candidates = random_candidates(rng, windows);
    // Braced lists are evaluated left to right, so the two draws from the generator keep a fixed
    // order and the seed reproduces the same motifs.
    const std::vector<uint32_t> excluded = {random_motif(rng, windows, 0.2), random_motif(rng, windows, 0.2)};
    PreparedSet data;
    prepare_set(make_params(5, 3, true, excluded, true), set, data);
    std::vector<uint32_t> counts;
    count_all(counts, candidates, data);
    for (size_t i = 0; i < candidates.size(); ++i)
        ASSERT_EQ(counts[i], brute_force_count(windows, candidates[i], true, excluded, true)) << "seed " << seed;
}

THREADED_TEST(CountingRuns, SummaryLine) {
    const auto set = parse_sequences({"AAAACCCCA", "GGGGTTTT"});
    PreparedSet data;
    prepare_set(make_params(5, 3, true), set, data);
    const std::vector<uint32_t> candidates = {code("AAAACCCC"), code("AAACCCCA"), code("CCCCCCCC")};
    // A silent timer must suppress the summary as well.
    const Timer silent("run", true);
    ::testing::internal::CaptureStdout();
    print_counting_summary(silent, 3, candidates, data);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    Timer loud("run", false);
    ::testing::internal::CaptureStdout();
    print_counting_summary(loud, 3, candidates, data);
    const std::string line = ::testing::internal::GetCapturedStdout();
    loud.silent = true;  // no timer line when the test ends
    // The count of 2 is the number of sequences, and the 6 hashes are three windows on two
    // strands. The text stops before the throughput because that figure and the time vary from run
    // to run.
    const std::string expected =
        "cpu external: thread_count: 3, count: 2, motifs: 3, hash_length: 2, complementary: 1, "
        "prefix: 5, suffix: 3, hashes: 6, GMPS: ";
    EXPECT_EQ(line.substr(0, expected.size()), expected);
    EXPECT_NE(line.find(", time: "), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
}

THREADED_TEST(CountingRuns, ThroughputFigure) {
    // The arguments are seconds, then the two factors of the work: 1000 times 4e6 is 4e9 tests,
    // which over 2 seconds gives 2 billion per second.
    EXPECT_DOUBLE_EQ(billions_of_tests_per_second(2.0, 1000.0, 4e6), 1000.0 * 1e-9 * 4e6 / 2.0);
    // The tests above that vary the worker count rely on this override reaching worker_count().
    WorkerOverride override(5);
    EXPECT_EQ(worker_count(), 5u);
}
