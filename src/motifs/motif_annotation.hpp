// What is known about a list of motifs: their matches in a collection of known motifs and, for
// each, a significant match with an earlier motif of the list ("like #1 (shift 2)"); and the
// known.tsv text. Marks only: the motifs themselves are not changed. No threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "motifs/motif_comparison.hpp"
#include "motifs/motif_matrix.hpp"

namespace octamotif {

inline constexpr double kListedQ = 0.5;        // matches listed in known.tsv and the report
inline constexpr double kSignificantQ = 0.05;  // a motif's alternative name, and "like #n" marks

struct MotifAnnotation {
    std::vector<MotifMatrix> queries;
    std::vector<MotifMatrix> targets;             // the collection; empty when none was asked for
    std::vector<std::vector<MotifMatch>> known;   // per query: matches with q <= kListedQ, best first
    std::vector<std::optional<MotifMatch>> like;  // per query: the best significant earlier motif
};

// Compares the queries with the targets and with each other. The null distribution of a column
// score comes from the targets' columns; without targets, from the queries' own.
MotifAnnotation annotate_motifs(std::vector<MotifMatrix> queries, std::vector<MotifMatrix> targets,
                                const ComparisonSettings& settings);

// "like #2 (shift -1)", with ", reverse complement" when the earlier motif matches on the other strand.
std::string like_text(const MotifMatch& match);
// The query's best match with q <= kSignificantQ as one word (spaces as '_'); empty when none.
std::string alternative_name(const MotifAnnotation& annotation, size_t query);
// One summary cell: "NAME (ID, q=1.2e-05)" or "-", then "; like #n (shift s)" when marked.
std::string best_match_text(const MotifAnnotation& annotation, size_t query);
// A p-, E- or q-value with three significant digits ("1.23e-05").
std::string value_text(double value);

// known.tsv: a header, then per query its listed matches (rank = the query's 1-based position),
// then its earlier-motif mark, whose target id is "#n" and target name that motif's id.
std::string known_tsv(const MotifAnnotation& annotation);

}  // namespace octamotif
