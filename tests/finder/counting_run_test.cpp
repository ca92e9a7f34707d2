// Letters left out of the search (N, other IUPAC letters, masked lower case, all kept as 'N'):
// the bit-set counter and the counting runs (plain, and with an earlier motif masked per window
// and per sequence) against a brute force over the pieces of each sequence cut at such letters.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "finder/counting_run.hpp"
#include "support/brute_force.hpp"
#include "support/engine_inputs.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"
#include "support/workers.hpp"

namespace octamotif {
namespace {

using test_support::brute_force_count;
using test_support::random_motif;
using test_support::sample_candidates;
using test_support::set_with_n;
using test_support::windows_of;
using test_support::WorkerOverride;

constexpr const char* kPlanted = "TGCRTCAW";

TEST(LeftOutLetters, CountsMatchThePiecesInEveryCountingPath) {
    for (const uint32_t seed : {11u, 12u}) {
        const std::vector<std::string> texts = set_with_n(seed, 90, 60);
        const SequenceSet set = parse_sequences(texts);
        ASSERT_FALSE(set.left_out.empty());
        const auto windows = windows_of(texts);  // cut at N, independently of the flags
        const std::vector<uint32_t> codes =
            sample_candidates(seed, 1200, {string_to_code(kPlanted), string_to_code("NNNNNNNN")});
        const std::vector<uint32_t> excluded = {string_to_code("TGCNNNNN")};
        for (const bool complementary : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " complementary " + std::to_string(complementary));
            // Bit sets.
            const BitsetTable table(set, complementary);
            BitsetCounter worker(table);
            std::vector<uint32_t> counts(codes.size());
            worker.count(codes.data(), codes.size(), counts.data());
            for (size_t i = 0; i < codes.size(); ++i) {
                ASSERT_EQ(counts[i], brute_force_count(windows, codes[i], complementary)) << code_to_string(codes[i]);
            }
            // Prepared data, plain and with an earlier motif masked per window and per sequence.
            for (const bool whole : {false, true}) {
                PreparedSet data, split;
                std::vector<uint32_t> engine_counts;
                run_counting(CountingSetup{4, 3, complementary}, engine_counts, set, codes, data, split, {}, false);
                for (size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(engine_counts[i], counts[i]);
                run_counting(CountingSetup{4, 3, complementary}, engine_counts, set, codes, data, split, excluded,
                             whole);
                for (size_t i = 0; i < codes.size(); ++i)
                    ASSERT_EQ(engine_counts[i], brute_force_count(windows, codes[i], complementary, excluded, whole))
                        << code_to_string(codes[i]) << " whole " << whole;
            }
        }
    }
}

// Iterations that mask one motif after another, each recounting only the candidates it can
// change: through the sequences the newest motif touched alone when they are few, over the whole
// set otherwise. The touched recount is let in at any set size and candidate count (at 1 and 3
// workers), and held to its defaults (3 workers). Motifs from a window widened little or much (and
// one that no window matches) take both paths; sets with left-out letters, large enough for the
// sparse engine too, both strands, against a brute force after every step.
THREADED_TEST(CountingRun, RecountsThroughTheTouchedSequencesMatchBruteForce) {
    struct Case {
        uint32_t seed;
        size_t sequences;
        size_t length;
        size_t codes;
    };
    for (const Case& c : {Case{31, 150, 60, 800}, Case{32, 4200, 20, 800}}) {
        const std::vector<std::string> texts = set_with_n(c.seed, c.sequences, c.length);
        const SequenceSet set = parse_sequences(texts);
        const auto windows = windows_of(texts);
        const std::vector<uint32_t> codes = sample_candidates(c.seed, c.codes, {string_to_code(kPlanted)});
        // An exact word that no window holds on either strand.
        uint32_t absent = 0;
        for (uint32_t word = 0; absent == 0; ++word) {
            uint32_t motif = 0;
            for (uint32_t k = 0; k < 8; ++k) motif = (motif << 4) | (1u << ((word >> (2 * k)) & 3u));
            if (brute_force_count(windows, motif, true) == 0) absent = motif;
        }
        for (const bool complementary : {false, true}) {
            for (const auto& [workers, always_touched] :
                 {std::pair{1u, true}, std::pair{3u, true}, std::pair{3u, false}}) {
                SCOPED_TRACE("seed " + std::to_string(c.seed) + " complementary " + std::to_string(complementary) +
                             " workers " + std::to_string(workers) + " always touched " +
                             std::to_string(always_touched));
                const WorkerOverride override_workers(workers);
                CountingSetup setup{4, 3, complementary};
                if (always_touched) {
                    setup.touched_recount_from = 1;
                    setup.touched_letters_per_candidate = std::numeric_limits<uint64_t>::max();
                }
                std::mt19937 rng(c.seed);
                PreparedSet data, split;
                std::vector<uint32_t> counts, excluded;
                run_counting(setup, counts, set, codes, data, split, excluded, false);
                for (int step = 0; step < 6; ++step) {
                    SCOPED_TRACE("step " + std::to_string(step));
                    excluded.push_back(step == 3  ? absent
                                       : step % 2 ? random_motif(rng, windows, 0.05)
                                                  : random_motif(rng, windows, 0.4));
                    run_counting(setup, counts, set, codes, data, split, excluded, false);
                    for (size_t i = 0; i < codes.size(); ++i)
                        ASSERT_EQ(counts[i], brute_force_count(windows, codes[i], complementary, excluded))
                            << code_to_string(codes[i]) << " after " << code_to_string(excluded.back());
                }
            }
        }
    }
}

}  // namespace
}  // namespace octamotif
