// Motif codes: text forms, reverse complements, dense indices and the shifted-motif test.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codes/conversions.hpp"
#include "codes/shifted_motifs.hpp"
#include "support/brute_force.hpp"
#include "support/codes.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

TEST(MotifCode, TextForms) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // Each letter is a four-bit mask with A = 1, T = 2, G = 4 and C = 8, and the first letter sits
    // in the highest group. Ambiguous letters are sums of these: R is A + G = 5, so 0x12345678
    // reads ATWGRKDC. The mask 0 is written as a question mark and 15 as N.
    const std::vector<Case> cases = {
        {0x11112222u, "AAAATTTT"}, {0x00000000u, "????????"}, {0x00001842u, "????ACGT"}, {0xFFFFFFFFu, "NNNNNNNN"},
        {0x12345678u, "ATWGRKDC"}, {0x9ABCDEF0u, "MYHSVBN?"}, {0x18420000u, "ACGT????"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(code_to_string(c.code), c.text);
        EXPECT_EQ(string_to_code(c.text), c.code);
    }
    EXPECT_EQ(string_to_code("acgtnnnn"), code("ACGTNNNN"));
    // A text shorter than eight letters fills the groups from the top and leaves the rest 0: the
    // four characters here give 1, 8, 0, 2 and then four empty groups.
    EXPECT_EQ(string_to_code("AC-T"), 0x18020000u) << "unknown characters give mask 0";
}

TEST(MotifCode, SingleValueConversions) {
    // Runs over all byte values. From 128 up, char is negative where it is signed and above 't'
    // where it is not, and the expectation is -1 either way.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        SCOPED_TRACE(c);
        // There are two kinds of failure: -1 outside the range 'A' to 't', and 255 for other
        // characters inside it, such as 'N'.
        int expected = (ch < 'A' || ch > 't') ? -1 : 255;
        if (ch == 'A' || ch == 'a') expected = 0;
        if (ch == 'T' || ch == 't') expected = 1;
        if (ch == 'G' || ch == 'g') expected = 2;
        if (ch == 'C' || ch == 'c') expected = 3;
        EXPECT_EQ(to_num(ch), expected);
        // Narrowed to a byte, -1 also becomes 255, so code that stores the result in uint8_t sees
        // a single invalid value.
        EXPECT_EQ(static_cast<uint8_t>(to_num(ch)), expected < 0 ? 255 : expected);
    }
    for (uint32_t mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        // Only masks with a single bit name one nucleotide, and the result is the position of that
        // bit. Mask 0 and the ambiguous masks give 255.
        const uint8_t expected = mask == 1 ? 0 : mask == 2 ? 1 : mask == 4 ? 2 : mask == 8 ? 3 : 255;
        EXPECT_EQ(nucl_code_to_num(mask), expected);
    }
    for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(nucl_code_to_num(num_to_code(n)), n);
    struct Case {
        uint32_t positions;
        uint32_t count;
    };
    // The count is 16 to the power of positions. Seven positions is the largest case that fits, as
    // 16^8 = 2^32 overflows uint32_t.
    for (const Case c : std::vector<Case>{{0, 1}, {1, 16}, {4, 65536}, {7, 268435456}})
        EXPECT_EQ(number_of_codes(c.positions), c.count) << c.positions;
}

TEST(MotifCode, ReverseComplementTable) {
    struct Case {
        const char* word;
        const char* reverse_complement;
    };
    const std::vector<Case> cases = {
        {"AAAATTTT", "AAAATTTT"}, {"GGGGCCCC", "GGGGCCCC"}, {"WWWWWWWW", "WWWWWWWW"}, {"NNNNNNNN", "NNNNNNNN"},
        {"TTTTGGGG", "CCCCAAAA"}, {"ACGTRYKM", "KMRYACGT"}, {"????ACGT", "ACGT????"}, {"A???????", "???????T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(code_to_string(reverse_complement(code(c.word))), c.reverse_complement);
        // Applying it twice must restore the word, which also holds for ambiguous letters and
        // empty positions.
        EXPECT_EQ(reverse_complement(reverse_complement(code(c.word))), code(c.word));
    }
    // Complement without reversal: reverse complement of the word read backwards.
    const std::vector<Case> complements = {
        {"AAAATTTT", "TTTTAAAA"}, {"GGGGCCCC", "CCCCGGGG"}, {"WWWWWWWW", "WWWWWWWW"}, {"NNNNNNNN", "NNNNNNNN"}};
    for (const auto& c : complements) {
        SCOPED_TRACE(c.word);
        // The word is turned round before the call, so the reversal inside reverse_complement
        // cancels out and only the letter exchange remains to be checked.
        std::string backwards(c.word);
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(code_to_string(reverse_complement(code(backwards.c_str()))), c.reverse_complement);
    }
}

TEST(MotifCode, ReverseComplementMatchesLetterReference) {
    // Every mask at every position, then random codes including empty positions.
    for (uint32_t p = 0; p < 8; ++p)
        for (uint32_t mask = 0; mask < 16; ++mask) {
            // Position 0 is the lowest group, that is the last letter of the text. The other seven
            // groups stay empty, so a failure points to one mask at one position.
            const uint32_t c = mask << (4 * p);
            EXPECT_EQ(code_to_string(reverse_complement(c)), plain_reverse_complement(code_to_string(c)))
                << "mask " << mask << " position " << p;
        }
    const uint32_t seed = 20261216;
    std::mt19937 rng(seed);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t c = rng();
        // ASSERT rather than EXPECT ends the test at the first mismatch instead of printing up to
        // 20000 of them.
        ASSERT_EQ(code_to_string(reverse_complement(c)), plain_reverse_complement(code_to_string(c)))
            << "seed " << seed << " code " << std::hex << c;
        ASSERT_EQ(reverse_complement(reverse_complement(c)), c) << "seed " << seed;
    }
}

TEST(MotifCode, X4Tables) {
    const auto code_x4 = calc_code_x4();
    const auto idx_x4 = calc_idx_x4();
    // Four positions with 15 non-empty masks each give 15^4 = 50625 codes, while the inverse table
    // is indexed by the raw 16-bit code and needs 16^4 = 65536 entries.
    ASSERT_EQ(code_x4.size(), 50625u);
    ASSERT_EQ(idx_x4.size(), 65536u);
    struct Case {
        uint32_t index;
        uint32_t code;
    };
    // The index counts in base 15 and each digit plus one is the mask. Index 14 is the digit 14 in
    // the last position, giving F, and 15 carries into the next one, giving 0x1121.
    for (const Case c : std::vector<Case>{{0, 0x1111}, {1, 0x1112}, {14, 0x111F}, {15, 0x1121}, {50624, 0xFFFF}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(code_x4[c.index], c.code);
        EXPECT_EQ(idx_x4[c.code], c.index);
    }
    for (uint32_t c = 0; c < 65536; ++c) {
        const bool has_zero = !(c & 0xF) || !(c & 0xF0) || !(c & 0xF00) || !(c & 0xF000);
        if (has_zero) {
            // Codes with an empty position map to 0, which is also the index of 0x1111. A 0 from
            // the table therefore does not show by itself whether the code had an index.
            ASSERT_EQ(idx_x4[c], 0u) << std::hex << c;
        } else {
            ASSERT_EQ(code_x4[idx_x4[c]], c) << std::hex << c;
        }
    }
}

TEST(MotifCode, DenseIndexTable) {
    const auto code_x4 = calc_code_x4();
    struct Case {
        uint32_t index;
        const char* text;
    };
    // The low four letters take the index modulo 50625 and the high four the quotient, so 50625
    // itself is AAAT followed by AAAA.
    const std::vector<Case> cases = {{0, "AAAAAAAA"},  {1, "AAAAAAAT"},     {14, "AAAAAAAN"},
                                     {15, "AAAAAATA"}, {50625, "AAATAAAA"}, {kFullCodeCount - 1, "NNNNNNNN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(code_to_string(idx_to_code_x4(c.index, code_x4)), c.text);
    }
}

TEST(MotifCode, DenseIndexRoundTripOverEndsAndRandomIndices) {
    const auto code_x4 = calc_code_x4();
    const auto idx_x4 = calc_idx_x4();
    std::vector<uint32_t> indices;
    // Takes 4000 indices from either end, enough to pass 15^3 = 3375 and so carry into the fourth
    // letter from the right.
    for (uint32_t i = 0; i < 4000; ++i) {
        indices.push_back(i);
        indices.push_back(kFullCodeCount - 1 - i);
    }
    const uint32_t seed = 15;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> any(0, kFullCodeCount - 1);
    for (int i = 0; i < 200000; ++i) indices.push_back(any(rng));
    for (const uint32_t index : indices) {
        const uint32_t c = idx_to_code_x4(index, code_x4);
        ASSERT_EQ(c, code_of_dense_index(static_cast<uint32_t>(index))) << "seed " << seed << " index " << index;
        ASSERT_EQ(code_to_idx_x4(c, idx_x4), index) << "seed " << seed << " index " << index;
        // The last index has no successor to compare with, so the order check stops one short of
        // the end.
        if (index + 1 < kFullCodeCount) {
            ASSERT_LT(c, idx_to_code_x4(index + 1, code_x4)) << "codes ascend with the index, index " << index;
        }
    }
}

TEST(MotifCode, Matching) {
    struct Case {
        const char* window;
        const char* motif;
        bool forward;
        bool both;
    };
    // The last column allows a match on either strand. AAAACCCC reads GGGGTTTT on the reverse
    // strand, so that motif matches only when both strands are searched.
    const std::vector<Case> cases = {
        {"ACGTACGT", "RCGTACGT", true, true},   {"AAAACCCC", "GGGGTTTT", false, true},
        {"AAAACCCC", "AAAACCCC", true, true},   {"AAAACCCC", "NNNNNNNN", true, true},
        {"AAAACCCC", "TTTTTTTT", false, false}, {"ACGTACGT", "ACGTACGA", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " in " + c.motif);
        EXPECT_EQ(window_matches_motif(code(c.window), code(c.motif), false), c.forward);
        EXPECT_EQ(window_matches_motif(code(c.window), code(c.motif), true), c.both);
    }
}

TEST(MotifCode, ShiftedMotifTest) {
    struct Case {
        std::vector<const char*> found;
        const char* motif;
        bool complementary;
        bool expected;
    };
    // A shifted motif is an earlier one moved by one position with N in the place that opens:
    // ACGTACGT gives NACGTACG or CGTACGTN. With complementary set, the reverse complement counts
    // too: AAAACCCC becomes GGGGTTTT and then NGGGGTTT. The unshifted motif itself is not a match.
    const std::vector<Case> cases = {
        {{"ACGTACGT", "NACGTACG"}, "NACGTACG", false, true},
        {{"ACGTACGT", "CGTACGTN"}, "CGTACGTN", false, true},
        {{"ACGTACGT"}, "ACGTACGT", false, false},
        {{"AAAACCCC", "NGGGGTTT"}, "NGGGGTTT", true, true},
        {{"AAAACCCC", "NGGGGTTT"}, "NGGGGTTT", false, false},
        {{}, "NACGTACG", true, false},
        // Only motifs found before the tested one count.
        {{"NACGTACG", "ACGTACGT"}, "NACGTACG", false, false},
        {{"ACGTACGT"}, "RACGTACG", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.motif) + (c.complementary ? " both strands" : " forward"));
        std::vector<uint32_t> found;
        // The order must be kept, because only entries ahead of the tested motif are considered.
        for (const char* f : c.found) found.push_back(code(f));
        EXPECT_EQ(is_shifted_found_motif(code(c.motif), found, c.complementary), c.expected);
    }
}

TEST(MotifCode, PrefixCodes) {
    struct Olig {
        uint32_t number;
        uint32_t length;
        uint32_t expected;
    };
    // The number holds two bits per letter with A, T, G, C as 0 to 3, the last letter lowest: 27
    // is 00 01 10 11, or ATGC. The letters land in the top groups of the code, and length 0 gives
    // an empty code.
    const std::vector<Olig> oligs = {
        {0, 2, code("AA")},
        {1, 2, code("AT")},
        {4, 2, code("TA")},
        {27, 4, code("ATGC")},
        {123456, 0, 0},
        {0xFFFFFFFFu, 0, 0},
        {0, 8, code("AAAAAAAA")},
        {0xFFFFu, 8, code("CCCCCCCC")},
        {(1u << 8) | 27, 4, code("ATGC")},  // digits above the length are ignored
    };
    for (const auto& c : oligs) {
        SCOPED_TRACE(std::to_string(c.number) + "/" + std::to_string(c.length));
        EXPECT_EQ(olig_id_to_prefix_code(c.number, c.length), c.expected) << code_to_string(c.expected);
    }
    struct Prefix {
        uint32_t low;
        uint32_t length;
        uint32_t expected;
    };
    // The lowest groups move to the top of the code. A zero group below a filled one, as in 0x1802
    // or 0x10, makes the result 0, while zero groups in front are kept: 0x12 at length 4 gives
    // 0x00120000.
    const std::vector<Prefix> prefixes = {
        {0x1842, 4, code("ACGT")},     {0x1802, 4, 0},      {0x12, 4, 0x00120000u}, {0, 4, 0},
        {0x12345678u, 8, 0x12345678u}, {0x3, 1, code("W")}, {0x10, 2, 0},
    };
    for (const auto& c : prefixes) {
        SCOPED_TRACE(std::to_string(c.low) + "/" + std::to_string(c.length));
        EXPECT_EQ(idx_to_motif_prefix_code(c.low, c.length), c.expected);
    }
}

TEST(MotifCode, PrefixOutsideDomainWritesErrorLine) {
    struct Case {
        uint32_t low;
        uint32_t length;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {0x11842, 4, code("ACGT")},  // the lowest four groups, moved to the top
        {0x11802, 4, 0},
        // Regression: length 0 used to shift a 32-bit value by 32.
        {0x5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + "/" + std::to_string(c.length));
        // The capture is started afresh for each case, so the error line is checked once per call.
        // The call still returns a value after printing it.
        testing::internal::CaptureStdout();
        const uint32_t result = idx_to_motif_prefix_code(c.low, c.length);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "error in idx_to_motif_prefix_hash\n");
        EXPECT_EQ(result, c.expected);
    }
}

TEST(MotifCode, DenseIndexEnds) {
    const auto x4 = calc_code_x4();
    EXPECT_EQ(code_to_string(idx_to_code_x4(0, x4)), "AAAAAAAA");
    EXPECT_EQ(code_to_string(idx_to_code_x4(kFullCodeCount - 1, x4)), "NNNNNNNN");
}
