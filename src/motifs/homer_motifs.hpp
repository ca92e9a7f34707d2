// Motif files in HOMER's .motif format: a ">consensus<TAB>name<TAB>threshold" header, then one
// line of four probabilities (ACGT) per position. No threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "motifs/motif_matrix.hpp"

namespace octamotif {

// Every motif; the id is the header's name field (the consensus when there is none), the name
// the consensus. Throws MotifFileError for a row without four numbers or a motif without rows.
std::vector<MotifMatrix> read_homer_motifs(std::string_view text, const std::string& source);
// The header's threshold is 60% of the best log-odds score (natural log, background 0.25).
std::string homer_motifs_text(const std::vector<MotifMatrix>& motifs);

}  // namespace octamotif
