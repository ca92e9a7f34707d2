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

// Each MOTIF line names the motif by its word, then by alternative_names[i] when that is given
// and not empty (its best known match), else by its rank. `E=` of each motif is its E-value
// (log10_e), written as "1.83e-949" whatever its exponent.
std::string meme_text(const std::vector<ReportedMotif>& motifs, const std::array<double, kLetterCount>& background,
                      bool complementary, const std::vector<std::string>& alternative_names = {});

}  // namespace octamotif
