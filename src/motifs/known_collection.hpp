// The collection of known motifs a job compares with: the JASPAR 2024 CORE non-redundant files
// shipped next to the binary (one per taxon), a motif file of the user's, or none; and the
// --known value that names it. No threads.
#pragma once

#include <string>
#include <vector>

#include "motifs/motif_matrix.hpp"

namespace octamotif {

inline constexpr const char* kJasparCitation =
    "JASPAR 2024 CORE non-redundant (CC BY 4.0): Rauluseviciute et al., Nucleic Acids Res. 2024, "
    "doi:10.1093/nar/gkad1059";

// The taxa of the shipped collection, in file-name order.
const std::vector<std::string>& jaspar_taxa();

struct KnownSource {
    enum class Kind { none, jaspar, file };
    Kind kind = Kind::jaspar;
    std::vector<std::string> taxa;  // jaspar: the taxa asked for, all when empty
    std::string file;               // file: the path as given
};

// "none", "jaspar", "jaspar:TAXON[,TAXON...]" or a motif file's path (use ./jaspar for a file of
// that name). Throws std::invalid_argument naming the value and what is allowed.
KnownSource parse_known_source(const std::string& value);
// One line for the report's settings: "JASPAR 2024 CORE (vertebrates, plants)", the file, or "none".
std::string known_source_text(const KnownSource& source);

// The directory of the shipped files: data/jaspar2024 next to the binary, else
// ../share/octamotif/jaspar2024 from it. Throws std::runtime_error naming both places.
std::string jaspar_directory();
// The motifs of the source (none for Kind::none); throws MotifFileError or std::runtime_error.
std::vector<MotifMatrix> load_known_motifs(const KnownSource& source);

}  // namespace octamotif
