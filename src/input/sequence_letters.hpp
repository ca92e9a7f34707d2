// Which letters of a sequence the search counts. The classic reading takes A, C, G and T in
// either case only; the options mode also takes the other IUPAC letters and can leave out
// lower-case (soft-masked) letters. A letter left out is kept as 'N', so that no window of 8
// holding it is counted. Pure functions, no state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace octamotif {

struct LetterRules {
    bool iupac = false;            // other IUPAC letters are read (as 'N') instead of refused
    bool mask_lower_case = false;  // lower-case letters are left out (as 'N')
};

// Letters of a set that the search leaves out.
struct UncountedLetters {
    uint64_t iupac = 0;       // N and the other IUPAC letters that are not A, C, G or T
    uint64_t lower_case = 0;  // lower-case a, c, g, t left out under mask_lower_case
};

inline constexpr char kUncounted = 'N';  // the letter that stands for a letter left out

enum class LetterKind : uint8_t { refused, counted, iupac, lower_case };

// Kind of every byte under the rules, computed once per rules.
using LetterTable = std::array<LetterKind, 256>;
LetterTable letter_table(const LetterRules& rules);

// Appends the letters of text to out, each left-out letter as kUncounted, and adds them to
// uncounted. Returns text.size(), or the offset of the first refused byte (nothing appended then).
size_t append_letters(std::string_view text, const LetterTable& table, std::string& out, UncountedLetters& uncounted);

// The reverse complement of a sequence of IUPAC letters, case kept (N stays N).
std::string reverse_complement(std::string_view text);

// A byte as a message shows it: the character, or its code in hex when it does not print.
std::string shown_byte(char c);

}  // namespace octamotif
