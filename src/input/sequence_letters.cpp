/*
 * Sorts sequence bytes into kinds through one 256-entry table and complements them through
 * another. A caller builds the kind table once from its rules and passes it to append_letters,
 * which refuses or rewrites text by it. The complement table is built and checked at compile time,
 * so a wrong letter pair stops the build. The caller owns the output string and the counters, and
 * both accumulate over calls.
 */
#include "input/sequence_letters.hpp"

#include <cctype>
#include <cstdio>

namespace octamotif {

namespace {

constexpr std::string_view kBases = "ACGT";
constexpr std::string_view kOtherIupac = "RYSWKMBDHVN";  // IUPAC letters for more than one base

// Pairs letters by position: 'R' is at index 4 of from, and to has 'Y' there. A byte in neither
// case of the list comes back unchanged.
constexpr char complement_of(char c) {
    constexpr std::string_view from = "ACGTRYSWKMBDHVNacgtryswkmbdhvn";
    constexpr std::string_view to = "TGCAYRSWMKVHDBNtgcayrswmkvhdbn";
    const size_t at = from.find(c);
    return at == std::string_view::npos ? c : to[at];
}

constexpr std::array<char, 256> complement_table() {
    std::array<char, 256> table{};
    // The counter is an int because an 8-bit one would wrap after 255 and never end the loop.
    for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = complement_of(static_cast<char>(b));
    return table;
}

constexpr std::array<char, 256> kComplement = complement_table();
static_assert(kComplement[static_cast<unsigned char>(kComplement['R'])] == 'R');
static_assert(kComplement['A'] == 'T' && kComplement['g'] == 'c' && kComplement['N'] == 'N');

constexpr bool complement_is_involution() {
    for (int b = 0; b < 256; ++b)
        if (kComplement[static_cast<unsigned char>(kComplement[static_cast<size_t>(b)])] != static_cast<char>(b))
            return false;
    return true;
}
static_assert(complement_is_involution());  // complement twice is the identity

}  // namespace

LetterTable letter_table(const LetterRules& rules) {
    LetterTable table;
    // Whatever the steps below do not name, such as '-' or a space, stays refused.
    table.fill(LetterKind::refused);
    for (const char c : kBases) {
        table[static_cast<unsigned char>(c)] = LetterKind::counted;
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        table[static_cast<unsigned char>(lower)] = rules.mask_lower_case ? LetterKind::lower_case : LetterKind::counted;
    }
    if (rules.iupac)
        for (const char c : kOtherIupac) {
            // Both cases get the same kind, so 'n' counts as iupac even when lower case is masked.
            table[static_cast<unsigned char>(c)] = LetterKind::iupac;
            table[static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))] = LetterKind::iupac;
        }
    return table;
}

size_t append_letters(std::string_view text, const LetterTable& table, std::string& out, UncountedLetters& uncounted) {
    // The whole text is checked before anything is appended, so a refusal leaves out and uncounted
    // as they were: "AC*G" returns 2.
    for (size_t i = 0; i < text.size(); ++i)
        if (table[static_cast<unsigned char>(text[i])] == LetterKind::refused) return i;
    const size_t first = out.size();
    out.append(text);
    // Starting at the old size keeps letters of earlier calls from being counted again.
    for (size_t i = first; i < out.size(); ++i) {
        switch (table[static_cast<unsigned char>(out[i])]) {
            case LetterKind::iupac:
                ++uncounted.iupac;
                out[i] = kUncounted;
                break;
            case LetterKind::lower_case:
                ++uncounted.lower_case;
                out[i] = kUncounted;
                break;
            default: break;
        }
    }
    return text.size();
}

std::string reverse_complement(std::string_view text) {
    std::string out(text.rbegin(), text.rend());
    // "AACG" is reversed to "GCAA" above and becomes "CGTT" here.
    for (char& c : out) c = kComplement[static_cast<unsigned char>(c)];
    return out;
}

std::string shown_byte(char c) {
    // isprint is undefined for a negative char, hence the unsigned value; a tab comes out as "byte
    // 0x09".
    const auto b = static_cast<unsigned char>(c);
    if (std::isprint(b)) return std::string("'") + c + "'";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", b);
    return text;
}

}  // namespace octamotif
