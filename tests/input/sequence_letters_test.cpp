// The letter table over all 256 bytes under every rule, against a predicate written apart from
// it; appending letters with their counts, and the reverse complement.
#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

#include "input/sequence_letters.hpp"

namespace octamotif {
namespace {

// Written apart from the table: what each rule makes of a byte.
LetterKind expected_kind(unsigned char b, const LetterRules& rules) {
    const char upper = static_cast<char>(std::toupper(b));
    const bool lower = b != static_cast<unsigned char>(upper);
    if (std::string_view("ACGT").find(upper) != std::string_view::npos && std::isalpha(b))
        return lower && rules.mask_lower_case ? LetterKind::lower_case : LetterKind::counted;
    if (rules.iupac && std::isalpha(b) && std::string_view("RYSWKMBDHVN").find(upper) != std::string_view::npos)
        return LetterKind::iupac;
    return LetterKind::refused;
}

TEST(SequenceLetters, EveryByteUnderEveryRule) {
    for (const bool iupac : {false, true})
        for (const bool mask : {false, true}) {
            const LetterRules rules{iupac, mask};
            const LetterTable table = letter_table(rules);
            for (int b = 0; b < 256; ++b) {
                SCOPED_TRACE("byte " + std::to_string(b) + " iupac " + std::to_string(iupac) + " mask " +
                             std::to_string(mask));
                EXPECT_EQ(table[static_cast<size_t>(b)], expected_kind(static_cast<unsigned char>(b), rules));
            }
        }
}

TEST(SequenceLetters, AppendAndReverseComplement) {
    const LetterTable table = letter_table({true, true});
    UncountedLetters uncounted;
    std::string out = "AC";
    EXPECT_EQ(append_letters("GtRn", table, out, uncounted), 4u);
    EXPECT_EQ(out, "ACGNNN");
    EXPECT_EQ(uncounted.iupac, 2u);
    EXPECT_EQ(uncounted.lower_case, 1u);
    EXPECT_EQ(append_letters("ACX", table, out, uncounted), 2u);  // nothing appended
    EXPECT_EQ(out, "ACGNNN");
    EXPECT_EQ(reverse_complement("AACGTRYKMSWBDHVNacgtn"), "nacgtNBDHVWSKMRYACGTT");
    EXPECT_EQ(shown_byte('x'), "'x'");
    EXPECT_EQ(shown_byte('\x1f'), "byte 0x1F");
}

}  // namespace
}  // namespace octamotif
