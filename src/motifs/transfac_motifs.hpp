// Motif files in the TRANSFAC matrix format, as the JASPAR collection distributes it: records of
// two-letter line codes (AC, ID, NA, P0/PO rows, CC) ended by "//". No threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "motifs/motif_matrix.hpp"

namespace octamotif {

// Every record's matrix; the id is AC (else ID), the name ID (else NA); CC tax_group, tf_family
// and tf_class fill taxon, family and class. Throws MotifFileError for a record without a
// matrix or an id, a short row, or a P0 line that is not a permutation of ACGT.
std::vector<MotifMatrix> read_transfac_motifs(std::string_view text, const std::string& source);
// Counts (probability x sites) when the sites are known, else probabilities.
std::string transfac_motifs_text(const std::vector<MotifMatrix>& motifs);

}  // namespace octamotif
