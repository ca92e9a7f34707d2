// Motif files in the MEME motif format: the minimal form (version 4) and the full text output of
// the MEME suite's finders, which hold a letter-probability matrix per MOTIF line. No threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "motifs/motif_matrix.hpp"

namespace octamotif {

// Every MOTIF with its letter-probability matrix; throws MotifFileError ("FILE:LINE: ...") for a
// motif without a matrix, a row without four numbers, or an alphabet other than ACGT.
std::vector<MotifMatrix> read_meme_motifs(std::string_view text, const std::string& source);
// Minimal MEME text: DNA alphabet, both strands, uniform background, one matrix per motif.
std::string meme_motifs_text(const std::vector<MotifMatrix>& motifs);

}  // namespace octamotif
