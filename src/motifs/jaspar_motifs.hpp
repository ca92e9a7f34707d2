// Motif files in the JASPAR formats: ">ID name" headers with "A [ ... ]" rows, and bare pfm files
// (four rows of numbers in ACGT order, with or without a header). No threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "motifs/motif_matrix.hpp"

namespace octamotif {

// Every record; rows carry a letter or come in ACGT order. Throws MotifFileError for a record
// without four rows, rows of different lengths, a letter twice, or a value that is no count.
std::vector<MotifMatrix> read_jaspar_motifs(std::string_view text, const std::string& source);
// ">id name" and "A  [ ... ]" rows: counts (probability x sites) when the sites are known.
std::string jaspar_motifs_text(const std::vector<MotifMatrix>& motifs);

}  // namespace octamotif
