// The scan kernels: the tier chosen for this CPU, and every tier against the scalar twins on random
// data.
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
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

// Kernels

TEST(Kernels, BestTierIsChosen) {
    // a wide tier switched off by mistake would still pass every comparison with the scalar
    // twins; the compiler's own reading of CPUID and XCR0 is the independent oracle here
    __builtin_cpu_init();
    // Each tier needs its whole list of features, and each wider tier also needs the one below it.
    // A CPU with avx2 but without fma is therefore expected to fall back to scalar.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                      __builtin_cpu_supports("fma");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    const bool lane_popcount = avx512 && __builtin_cpu_supports("avx512vpopcntdq");
    // Tested from the widest tier down, so the first true flag wins. With the four avx512 features
    // but no avx512vpopcntdq, the result is avx512.
    const IsaTier expected = lane_popcount ? IsaTier::avx512_popcount
                             : avx512      ? IsaTier::avx512
                             : avx2        ? IsaTier::avx2
                                           : IsaTier::scalar;
    // Comparing the names by content rather than the enum values makes a failure print readable
    // tiers.
    EXPECT_STREQ(tier_name(best_tier()), tier_name(expected));
    EXPECT_STREQ(active_kernel_name(), tier_name(expected));
    // The block kernel has its own selection function, so it is checked separately from the scan
    // kernels: the choice made for this CPU must be the very kernel listed for the expected tier.
    EXPECT_EQ(keep_block_kernel(), keep_block_kernel_for(expected));
    std::cout << "kernel tier of this CPU: " << tier_name(best_tier()) << "\n";
}

TEST(Kernels, IsNBitsSet) {
    struct Case {
        uint32_t x;
        int32_t k;
        bool expected;
    };
    // The bit count must equal k exactly. 0x11111113 has nine bits set, so it fails for 8, and
    // 0x124 has bits 2, 5 and 8, so it passes for 3 and fails for 2. A negative k is false even
    // for x = 0, and 32 covers the full word.
    const std::vector<Case> cases = {{0, 0, true},          {1, 0, false},          {0, -1, false},
                                     {0x11111111, 8, true}, {0x11111113, 8, false}, {0xFFFFFFFF, 32, true},
                                     {0x00000124, 3, true}, {0x00000124, 2, false}};
    for (const Case& c : cases) EXPECT_EQ(is_n_bits_set(c.x, c.k), c.expected) << c.x << " " << c.k;
}

// Every kernel tier (the counting record and the generation block kernel) against the scalar
// twins on random data; the tiers this CPU cannot run are skipped, and the skip says so.
class TierKernels : public ::testing::TestWithParam<IsaTier> {
protected:
    // A skip raised in SetUp keeps the test body from running, so no test calls a kernel whose
    // instructions this CPU lacks.
    void SetUp() override {
        if (!tier_supported(GetParam())) GTEST_SKIP() << tier_name(GetParam()) << " not supported by this CPU";
    }
    const ScanKernels& kernels() const { return kernels_for_tier(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(AllTiers, TierKernels, ::testing::ValuesIn(kAllTiers),
                         [](const ::testing::TestParamInfo<IsaTier>& tier) {
                             // GoogleTest builds the test's name from this string, so tier names
                             // must be unique and hold only letters, digits and underscores.
                             return std::string(tier_name(tier.param));
                         });

TEST_P(TierKernels, CountAndMergeAgreeWithScalar) {
    const uint32_t seed = 4242;
    // The engine's sequence is fixed by its seed, so a failure can be replayed. Adding or removing
    // a draw changes all the data after it.
    std::mt19937 rng(seed);
    const ScanKernels& k = kernels();
    SCOPED_TRACE("seed " + std::to_string(seed));
    // All sizes are multiples of 32, but 96 and 5024 are not multiples of 64 (5024 = 78 * 64 +
    // 32), so a kernel working in 64-byte steps has a half step left over. Size 0 checks the empty
    // array.
    for (int32_t size : {0, 32, 64, 96, 832, 5024}) {
        SCOPED_TRACE("size " + std::to_string(size));
        auto a = make_aligned_results(size), b = make_aligned_results(size);
        for (int32_t i = 0; i < size; ++i) {
            // About a third of the bytes take any value from 0 to 255 and the rest are 0 or 1, so
            // the bit count is also compared on bytes with several bits set.
            a->data[i] = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() % 2);
            b->data[i] = static_cast<uint8_t>(rng() % 2);
        }
        EXPECT_EQ(k.count_bits(a->data, size), scalar_kernels().count_bits(a->data, size));
        // The expected union is built from a copy first, because union_into overwrites its first
        // argument.
        std::vector<uint8_t> expected(a->data, a->data + size);
        for (int32_t i = 0; i < size; ++i) expected[i] |= b->data[i];
        k.union_into(a->data, b->data, size);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), a->data));
        for (uint32_t words : {0u, 1u, 3u, 5u, 8u, 13u, static_cast<uint32_t>(size) / 8 + 1}) {
            // The extra random word keeps the pointer valid when words is 0, and it lies just past
            // the counted part, so a kernel that reads one word too many is likely to give a
            // different count.
            std::vector<uint64_t> bits(words + 1);
            for (auto& w : bits) w = (uint64_t{rng()} << 32) | rng();
            EXPECT_EQ(k.count_words(bits.data(), words), scalar_kernels().count_words(bits.data(), words)) << words;
        }
    }
    // A negative size must give 0 without touching the null pointer.
    EXPECT_EQ(k.count_bits(nullptr, -5), 0u);
}

TEST_P(TierKernels, GroupKernelsAgreeWithScalar) {
    const uint32_t seed = 2024;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 70, 100);
    PreparedSet data;
    prepare_set(make_params(3, 3, true), set, data);
    mask_like_finder(data, code("NNNNNNNA"), false);  // some windows masked (id 0)
    const auto entries = static_cast<uint32_t>(data.codes.size());
    // Each tail owns a row of 512 flag bytes, which gather_flags packs into 8 words of 64 bits.
    // Row i starts at byte i * 512 in the flags and at word i * 8 in the bits.
    const uint32_t words = 8, stride = words * 64, tails = 64;
    const ScanKernels& k = kernels();
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int t = 0; t < 40; ++t) {
        // The upper five positions come from a random motif and the last three are opened to every
        // nucleotide: 0x12481248 becomes 0x12481FFF.
        const uint32_t head = (random_motif(rng, windows_of(set), 0.5) & 0xFFFFF000u) | 0xFFFu;
        const uint32_t b = static_cast<uint32_t>(rng() % 40), e = b + static_cast<uint32_t>(rng() % 40);
        // The ranges overlap on purpose, so windows are scanned more than once, and the last one
        // is empty when e equals b. A range ending at entries - 7 starts its last window at
        // entries - 8, which leaves seven more codes to read after it.
        const std::vector<RangeBounds> ranges = {{0, entries - 7}, {3, 40}, {entries - 9, entries - 7}, {b, e}};
        const auto range_count = static_cast<uint32_t>(ranges.size());
        std::vector<uint8_t> flags(tails * stride, 0), reference(tails * stride, 0);
        k.precalc_scan(head, 0xFFFu, data.codes.data(), entries, data.sequence_ids.data(), ranges.data(), range_count,
                       flags.data(), stride);
        scalar_kernels().precalc_scan(head, 0xFFFu, data.codes.data(), entries, data.sequence_ids.data(), ranges.data(),
                                      range_count, reference.data(), stride);
        // This comparison has to come before the gathering below, which clears the flags.
        ASSERT_EQ(flags, reference);
        std::vector<uint64_t> bits(tails * words), reference_bits(tails * words);
        for (uint32_t i = 0; i < tails; ++i) {
            // The return values are compared here, row by row, and the packed words after the
            // loop.
            ASSERT_EQ(k.gather_flags(&flags[i * stride], words, &bits[i * words]),
                      scalar_kernels().gather_flags(&reference[i * stride], words, &reference_bits[i * words]));
        }
        ASSERT_EQ(bits, reference_bits);
        ASSERT_EQ(flags, std::vector<uint8_t>(flags.size(), 0));  // cleared for the next scan
        // For g = 5 the nucleotides are 0 and 2, so sets 20 and 22 are united; set 22 starts at
        // word 176 of bits.
        for (uint32_t g = 1; g < 16; ++g) {  // the union of sets 20 + d over the nucleotides d of g
            std::vector<uint16_t> singles;
            std::vector<uint64_t> merged(words, 0);
            for (uint32_t d = 0; d < 4; ++d)
                if (g & (1u << d)) {
                    singles.push_back(static_cast<uint16_t>(20 + d));
                    for (uint32_t w = 0; w < words; ++w) merged[w] |= bits[(20 + d) * words + w];
                }
            // The outputs start as 7 rather than 0, so a kernel that ORs into the old content
            // instead of overwriting it fails the comparison.
            std::vector<uint64_t> united(words, 7), reference_united(words, 7);
            const auto n = static_cast<uint32_t>(singles.size());
            k.unite_sets(united.data(), bits.data(), words, singles.data(), n);
            scalar_kernels().unite_sets(reference_united.data(), bits.data(), words, singles.data(), n);
            ASSERT_EQ(united, merged);
            ASSERT_EQ(reference_united, merged);
        }
        std::vector<uint16_t> indices;
        // The index is added after the comparison, so the list holds exactly n entries at each
        // step, starting with none. Indices are drawn with replacement and may repeat.
        for (uint32_t n = 0; n < 20; ++n) {
            ASSERT_EQ(k.union_count(bits.data(), words, indices.data(), n),
                      scalar_kernels().union_count(bits.data(), words, indices.data(), n));
            indices.push_back(static_cast<uint16_t>(rng() % tails));
        }
    }
}

TEST_P(TierKernels, MergesOfEveryPieceCountAgreeWithScalar) {
    // Every count of pieces (the fixed-count kernels and the general loop past them), sets of one
    // vector up to a block's 256 words, pieces repeated and in any order; bit 0 never counts.
    std::mt19937_64 rng(41);
    const ScanKernels& k = kernels();
    const uint32_t sets = 70;
    for (const uint32_t words : {8u, 24u, 256u}) {
        std::vector<uint64_t> bits(size_t{sets} * words);
        // ANDing two draws leaves each bit set with a chance of one in four. One piece fills about
        // 25% of the bits and two about 44%, so small unions stay far from full and a lost piece
        // changes the result.
        for (uint64_t& word : bits) word = rng() & rng();
        for (uint32_t n = 0; n <= 20; ++n) {
            SCOPED_TRACE(std::to_string(words) + " words, " + std::to_string(n) + " pieces");
            std::vector<uint16_t> indices(n);
            for (uint16_t& index : indices) index = static_cast<uint16_t>(rng() % sets);
            ASSERT_EQ(k.union_count(bits.data(), words, indices.data(), n),
                      scalar_kernels().union_count(bits.data(), words, indices.data(), n));
            // Without pieces only union_count is compared; the two kernels that write a union are
            // exercised from one piece up.
            if (n == 0) continue;
            std::vector<uint64_t> united(words, 7), reference(words, 7);
            k.unite_sets(united.data(), bits.data(), words, indices.data(), n);
            scalar_kernels().unite_sets(reference.data(), bits.data(), words, indices.data(), n);
            ASSERT_EQ(united, reference);
            // Written and counted at once: the same union, and the count union_count gives.
            std::vector<uint64_t> counted(words, 7);
            // The count is held against the scalar union_count and the written words against the
            // scalar unite_sets, so neither half of the combined kernel is checked only against
            // itself.
            ASSERT_EQ(k.unite_and_count(counted.data(), bits.data(), words, indices.data(), n),
                      scalar_kernels().union_count(bits.data(), words, indices.data(), n));
            ASSERT_EQ(counted, reference);
        }
    }
}

TEST_P(TierKernels, ScanMatchesPlainTest) {
    // every kernel marks exactly the matching windows of the given ranges (and may also mark
    // matching windows just past a range end, which are true occurrences)
    const uint32_t seed = 99;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 50, 120);
    PreparedSet data;
    prepare_set(make_params(2, 0, true), set, data);
    const auto windows = windows_of(set);
    const auto entries = static_cast<uint32_t>(data.codes.size());
    const int32_t size = aligned_results_size(data.count);
    const ScanKernels& k = kernels();
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int t = 0; t < 200; ++t) {
        const uint32_t motif = random_motif(rng, windows, 0.3);
        const std::vector<RangeBounds> all{{0, entries - 7}};
        auto flags = make_aligned_results(size), reference = make_aligned_results(size);
        scan_motif(motif, data.codes.data(), entries, data.sequence_ids.data(), flags->data, size, all.data(), 1, k);
        scan_motif(motif, data.codes.data(), entries, data.sequence_ids.data(), reference->data, size, all.data(), 1,
                   scalar_kernels());
        // Comparison starts at id 1 because id 0 belongs to masked windows, and its flag is not
        // part of the result.
        ASSERT_TRUE(std::equal(flags->data + 1, flags->data + size, reference->data + 1));
        // The flag of id 0 is taken out of the total before comparing: 13 set bits with that flag
        // set count as 12 sequences. The brute force count works from the windows, not the
        // prepared arrays, so an error shared by both kernels would show too.
        ASSERT_EQ(k.count_bits(flags->data, size) - flags->data[0], brute_force_count(windows, motif, true));
    }
}

TEST_P(TierKernels, ScanMarksEveryMatchOfShortRanges) {
    // ranges of any length and position: every matching window inside is marked, and a marked id
    // has a matching window inside or at most 7 windows past the range end
    const uint32_t seed = 7;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 40, 60);
    PreparedSet data;
    prepare_set(make_params(2, 0, false), set, data);
    const auto entries = static_cast<uint32_t>(data.codes.size());
    const int32_t size = aligned_results_size(data.count);
    const ScanKernels& k = kernels();
    for (int t = 0; t < 300; ++t) {
        const uint32_t motif = random_motif(rng, windows_of(set), 0.4);
        const uint32_t begin = static_cast<uint32_t>(rng() % (entries - 7));
        const uint32_t length = static_cast<uint32_t>(rng() % 40);
        // The end is clamped to entries - 7. With 1000 entries, begin 990 and length 10 give the
        // range 990 to 993. A length of 0 gives an empty range, for which nothing must be marked.
        const uint32_t end = begin + length < entries - 7 ? begin + length : entries - 7;
        const RangeBounds range{begin, end};
        auto flags = make_aligned_results(size);
        scan_motif(motif, data.codes.data(), entries, data.sequence_ids.data(), flags->data, size, &range, 1, k);
        // These are the lower and upper bounds for each flag: must holds ids with a match inside
        // the range, may also those with a match in the seven windows after it.
        std::vector<uint8_t> must(static_cast<size_t>(size), 0), may(static_cast<size_t>(size), 0);
        for (uint32_t i = begin; i < end + 7 && i < entries; ++i) {
            const uint32_t c = data.codes[i];
            // A window matches when its bits are a subset of the motif's at every position. A
            // motif digit of 3 accepts the code digits 1 and 2 but not 4.
            if ((c & motif) != c) continue;
            may[data.sequence_ids[i]] = 1;
            if (i < end) must[data.sequence_ids[i]] = 1;
        }
        for (int32_t id = 1; id < size; ++id) {
            const auto i = static_cast<size_t>(id);
            ASSERT_GE(flags->data[id], must[i]) << "id " << id << " trial " << t << " seed " << seed;
            ASSERT_LE(flags->data[id], may[i]) << "id " << id << " trial " << t << " seed " << seed;
        }
    }
}

TEST_P(TierKernels, LiveMatchFindsExactlyTheLiveMatchingWindowsOfTheRanges) {
    // ranges of any length and position over data with masked windows (id 0): a match is found
    // exactly when a window inside a range matches and is live, never one just past the end
    const uint32_t seed = 11;
    std::mt19937 rng(seed);
    const auto set = random_set(rng, 40, 60);
    PreparedSet data;
    prepare_set(make_params(2, 0, true), set, data);
    mask_like_finder(data, code("NNNNNNNA"), true);
    const auto entries = static_cast<uint32_t>(data.codes.size());
    const ScanKernels& k = kernels();
    size_t found = 0;
    for (int t = 0; t < 2000; ++t) {
        // Ranges around a window; the motif that window's code, widened at some positions, or a
        // random one.
        std::vector<RangeBounds> ranges;
        const uint32_t at = static_cast<uint32_t>(rng() % entries);
        uint32_t motif = data.codes[at];
        // Widening only adds bits, for example 2 | 5 = 7, so the window at this index still
        // matches its own motif afterwards.
        for (uint32_t p = 0; p < 8; ++p)
            if (rng() % 3 == 0) motif |= (1u + static_cast<uint32_t>(rng() % 15)) << (4 * p);
        // Every third trial drops the widened motif for a random one, which need not match the
        // chosen window.
        if (t % 3 == 0) motif = random_motif(rng, windows_of(set), 0.3);
        for (uint32_t r = 0, n = static_cast<uint32_t>(rng() % 3); r < n; ++r) {
            // The step back is capped at the index itself, since the unsigned subtraction would
            // wrap below zero: index 5 with a draw of 12 begins at 0. The end may reach entries
            // itself, so has_live_match must also cope with the last seven windows. With no ranges
            // at all the answer is false.
            const uint32_t begin = at - std::min<uint32_t>(at, static_cast<uint32_t>(rng() % 20));
            ranges.push_back({begin, std::min<uint32_t>(entries, at + static_cast<uint32_t>(rng() % 20))});
        }
        bool expected = false;
        for (const RangeBounds& range : ranges)
            for (uint32_t i = range.begin; i < range.end; ++i)
                expected = expected || ((data.codes[i] & motif) == data.codes[i] && data.sequence_ids[i] != 0);
        found += expected;
        const auto count = static_cast<uint32_t>(ranges.size());
        ASSERT_EQ(k.has_live_match(motif, data.codes.data(), entries, data.sequence_ids.data(), ranges.data(), count),
                  expected)
            << "trial " << t;
        ASSERT_EQ(scalar_kernels().has_live_match(motif, data.codes.data(), entries, data.sequence_ids.data(),
                                                  ranges.data(), count),
                  expected)
            << "trial " << t;
    }
    // Both answers occur often: the comparison is not vacuous either way.
    EXPECT_GT(found, 200u);
    EXPECT_LT(found, 1800u);
}

TEST_P(TierKernels, KeepBlockAgreesWithScalar) {
    const KeepBlockKernel kernel = keep_block_kernel_for(GetParam());
    const uint32_t seed = 99;
    std::mt19937 rng(seed);
    const auto low_code = calc_code_x4();
    std::vector<uint32_t> rc_low(kX4CodeCount), rank(kX4CodeCount);
    // Reversal moves the four low positions into the upper 16 bits, and the shift brings them back
    // down. The digit in bits 0 to 3 ends up, complemented, in bits 12 to 15.
    for (uint32_t j = 0; j < kX4CodeCount; ++j) rc_low[j] = reverse_complement(low_code[j]) >> 16;
    for (int trial = 0; trial < 200; ++trial) {
        for (auto& r : rank) r = rng() % 1000;
        // Every fifth trial uses a short block of 0 to 39 codes, the others a nearly full one, up
        // to 16 codes short, so the counts often leave a remainder after whole vectors.
        const uint32_t count = trial % 5 == 0 ? static_cast<uint32_t>(rng() % 40) : kX4CodeCount - (rng() % 17);
        // Ranks run from 0 to 999 and this limit from 0 to 1000, so it can be as low as the
        // smallest rank or above all of them.
        const uint32_t kept_ranks = static_cast<uint32_t>(rng() % 1001);
        const uint32_t h = static_cast<uint32_t>(rng() % kX4CodeCount);
        const bool complementary = rng() % 2;
        // With a null output and no room the kernel only counts; that count then sets the room for
        // the writing calls below.
        const uint32_t expected = keep_block_scalar(rank.data(), low_code.data(), rc_low.data(), count, kept_ranks,
                                                    low_code[h], rc_low[h], complementary, nullptr, 0);
        ASSERT_EQ(kernel(rank.data(), low_code.data(), rc_low.data(), count, kept_ranks, low_code[h], rc_low[h],
                         complementary, nullptr, 0),
                  expected)
            << "trial " << trial << " seed " << seed;
        // room for all, then short of room: only the first `room` codes, and nothing past them
        for (const uint32_t room : {expected, expected / 2}) {
            // The slot after the room holds a marker, so a write past the end by one of the two
            // kernels shows up as a difference. With 9 codes expected, the second pass has room
            // for 4 and a marker in the fifth slot.
            std::vector<uint32_t> a(room + 1, 0xDEAD), b(room + 1, 0xDEAD);
            ASSERT_EQ(keep_block_scalar(rank.data(), low_code.data(), rc_low.data(), count, kept_ranks, low_code[h],
                                        rc_low[h], complementary, a.data(), room),
                      expected);
            // The return value stays the full count even when fewer codes fit, so a caller can
            // tell that its room was too small.
            ASSERT_EQ(kernel(rank.data(), low_code.data(), rc_low.data(), count, kept_ranks, low_code[h], rc_low[h],
                             complementary, b.data(), room),
                      expected)
                << "trial " << trial << " room " << room << " seed " << seed;
            ASSERT_EQ(a, b) << "trial " << trial << " room " << room << " seed " << seed;
        }
    }
}
