// HTML for what is known about reported motifs: per motif, its best known matches with their
// logos aligned under the motif's own on the matching strand and its mark when it is like an
// earlier motif; the citation of the collection; and the page of `octamotif compare`. Pure text.
#pragma once

#include <string>

#include "motifs/known_collection.hpp"
#include "motifs/motif_annotation.hpp"

namespace octamotif {

inline constexpr size_t kReportedMatches = 3;  // known matches shown per motif

// The cell of motif `query`: up to kReportedMatches matches with q <= kListedQ, then its mark.
std::string known_cell_html(const MotifAnnotation& annotation, size_t query);
// The closing paragraph that names and cites the collection compared with (empty for none).
std::string known_footer_html(const KnownSource& source);
// The page of a compare job: the motif file's name, the collection, a row per motif.
std::string compare_report_html(const std::string& motif_file, const KnownSource& source,
                                const MotifAnnotation& annotation);

}  // namespace octamotif
