// Letters left out of the search (N, other IUPAC letters, masked lower case, all kept as 'N'):
// the bit-set counter and the counting runs (plain, and with an earlier motif masked per window
// and per sequence) against a brute force over the pieces of each sequence cut at such letters.
#include <gtest/gtest.h>

#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "finder/counting_run.hpp"
#include "support/brute_force.hpp"
#include "support/sets.hpp"

namespace octamotif {
namespace {

using test_support::brute_force_count;
using test_support::sample_candidates;
using test_support::set_with_n;
using test_support::windows_of;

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

}  // namespace
}  // namespace octamotif
