#include "report/meme_format.hpp"

#include <cmath>
#include <cstdio>

#include "codes/conversions.hpp"
#include "report/fisher_columns.hpp"

namespace octamotif {

namespace {

constexpr double kLn10 = 2.302585092994046;
constexpr double kSqrtPi = 1.7724538509055159;
constexpr double kErfcDirectLimit = 26.0;  // beyond this erfc(z) underflows; its asymptote takes over

// log10 of the upper tail of a chi-squared value with one degree of freedom, erfc(sqrt(x / 2)).
double chi2_tail_log10(double x) {
    if (!(x > 0)) return 0.0;
    const double z = std::sqrt(x / 2.0);
    if (z < kErfcDirectLimit) return std::log10(std::erfc(z));
    // Asymptotic series erfc(z) = exp(-z^2) / (z sqrt(pi)) (1 - 1/(2z^2) + 3/(4z^4) - ...); at
    // z >= 26 the terms left out are below 1e-10 of the value.
    const double u = 1.0 / (2.0 * z * z);
    return (-z * z - std::log(z * kSqrtPi) + std::log1p(-u + 3.0 * u * u)) / kLn10;
}

// 10^exponent10 written with three significant digits, for any finite or infinite exponent.
std::string power_of_ten_text(double exponent10) {
    if (std::isnan(exponent10)) return "1";
    if (exponent10 == -INFINITY) return "0";
    if (exponent10 == INFINITY) return "inf";
    double decade = std::floor(exponent10) + 0.0;  // + 0.0 turns -0 into 0
    double mantissa = std::pow(10.0, exponent10 - decade);
    if (mantissa >= 9.995) {  // would print as 10.0
        mantissa /= 10.0;
        decade += 1.0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2fe%+03.0f", mantissa, decade);
    return text;
}

}  // namespace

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

std::string e_value_text(double score, bool binomial) {
    return power_of_ten_text(binomial ? -score : chi2_tail_log10(score));
}

std::string meme_text(const std::vector<ReportedMotif>& motifs, const std::array<double, kLetterCount>& background,
                      bool complementary, bool binomial, const std::vector<std::string>& alternative_names) {
    std::string text = "MEME version 4\n\nALPHABET= ACGT\n\n";
    text += complementary ? "strands: + -\n\n" : "strands: +\n\n";
    text += "Background letter frequencies\n";
    char number[64];
    for (size_t l = 0; l < kLetterCount; ++l) {
        std::snprintf(number, sizeof number, "%c %.6f%s", kLetters[l], background[l],
                      l + 1 < kLetterCount ? " " : "\n");
        text += number;
    }
    for (const ReportedMotif& motif : motifs) {
        const size_t i = static_cast<size_t>(&motif - motifs.data());
        const bool named = i < alternative_names.size() && !alternative_names[i].empty();
        text += "\nMOTIF " + code_to_string(motif.code) + " " +
                (named ? alternative_names[i] : std::to_string(motif.rank)) + "\n";
        text += "letter-probability matrix: alength= 4 w= " + std::to_string(kMotifLength) +
                " nsites= " + std::to_string(motif.sites.size()) + " E= " +
                (has_control(motif) ? fisher_columns(motif, 0).e_value : e_value_text(motif.score, binomial)) + "\n";
        for (const auto& row : site_probabilities(motif.letters)) {
            for (size_t l = 0; l < kLetterCount; ++l) {
                std::snprintf(number, sizeof number, " %.6f", row[l]);
                text += number;
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace octamotif
