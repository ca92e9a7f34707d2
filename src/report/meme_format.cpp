/*
 * Turns site counts into letter probabilities and writes them with the motif names as MEME text.
 * meme_text calls site_probabilities for each matrix, and the report's logos use it too, so file
 * and page show the same numbers.
 */
#include "report/meme_format.hpp"

#include <cmath>
#include <cstdio>

#include "codes/conversions.hpp"
#include "report/significance_text.hpp"

namespace octamotif {

// Each position is divided by its own total: counts 30, 10, 0, 0 give 0.75, 0.25, 0, 0. Without
// sites, 0.25 avoids 0 / 0 and the row still sums to 1.
std::array<std::array<double, kLetterCount>, 8> site_probabilities(const LetterCounts& letters) {
    std::array<std::array<double, kLetterCount>, 8> probabilities{};
    for (size_t p = 0; p < kMotifLength; ++p) {
        uint64_t total = 0;
        for (const uint32_t c : letters[p]) total += c;
        for (size_t l = 0; l < kLetterCount; ++l)
            probabilities[p][l] = total == 0 ? 0.25 : static_cast<double>(letters[p][l]) / static_cast<double>(total);
    }
    return probabilities;
}

std::string meme_text(const std::vector<ReportedMotif>& motifs, const std::array<double, kLetterCount>& background,
                      bool complementary, const std::vector<std::string>& alternative_names) {
    std::string text = "MEME version 4\n\nALPHABET= ACGT\n\n";
    text += complementary ? "strands: + -\n\n" : "strands: +\n\n";
    text += "Background letter frequencies\n";
    char number[64];
    for (size_t l = 0; l < kLetterCount; ++l) {
        // The last letter ends the line instead of adding a space.
        std::snprintf(number, sizeof number, "%c %.6f%s", kLetters[l], background[l],
                      l + 1 < kLetterCount ? " " : "\n");
        text += number;
    }
    for (const ReportedMotif& motif : motifs) {
        const size_t i = static_cast<size_t>(&motif - motifs.data());
        // alternative_names may be shorter than motifs; the rest fall back to their rank.
        const bool named = i < alternative_names.size() && !alternative_names[i].empty();
        text += "\nMOTIF " + code_to_string(motif.code) + " " +
                (named ? alternative_names[i] : std::to_string(motif.rank)) + "\n";
        text += "letter-probability matrix: alength= 4 w= " + std::to_string(kMotifLength) +
                " nsites= " + std::to_string(motif.sites.size()) + " E= " + power_of_ten_text(motif.log10_e) + "\n";
        for (const auto& row : site_probabilities(motif.letters)) {
            for (size_t l = 0; l < kLetterCount; ++l) {
                // Six decimals, so a row may miss a sum of 1 by up to 0.000002.
                std::snprintf(number, sizeof number, " %.6f", row[l]);
                text += number;
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace octamotif
