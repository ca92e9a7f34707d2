// The reported motifs as a motif file in the MEME motif format, version 4, minimal form:
// DNA alphabet, the strands the job counted, the positive set's letter frequencies and one
// letter-probability matrix per motif built from its sites.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "report/motif_sites.hpp"

namespace octamotif {

// Probabilities of each letter per position: the site counts divided by the number of sites;
// 0.25 each when there are no sites.
std::array<std::array<double, kLetterCount>, 8> site_probabilities(const LetterCounts& letters);

// E-value text of a score: the binomial score is -log10 of the tail probability (times 15^8
// with the Bonferroni term), so E = 10^-score; a chi-squared score gives its upper tail
// probability with one degree of freedom. Written as "1.2e-50", exact for any exponent.
std::string e_value_text(double score, bool binomial);

// Each MOTIF line names the motif by its word, then by alternative_names[i] when that is given
// and not empty (its best known match), else by its rank.
std::string meme_text(const std::vector<ReportedMotif>& motifs, const std::array<double, kLetterCount>& background,
                      bool complementary, bool binomial, const std::vector<std::string>& alternative_names = {});

}  // namespace octamotif
