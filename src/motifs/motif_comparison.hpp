// Comparison of motifs with a set of target motifs after Gupta et al. (Genome Biology 2007,
// 8:R24): the best alignment over every offset and both strands, scored column by column, and
// its p-value from each query column's score distribution against a pool of columns. No threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "motifs/motif_matrix.hpp"

namespace octamotif {

enum class ColumnScore { pearson, euclidean };

struct ComparisonSettings {
    uint32_t min_overlap = 5;  // columns; a motif shorter than this must overlap whole
    ColumnScore column_score = ColumnScore::pearson;
};

// Columns of a set of motifs on both strands, made ready for scoring: targets, and the pool whose
// columns give the null distribution of a query column's score.
struct PreparedMotifs {
    ColumnScore column_score = ColumnScore::pearson;
    std::vector<std::array<float, 4>> columns;  // motif m: forward at first[m], reverse complement after
    std::vector<uint32_t> first;
    std::vector<uint32_t> width;
    size_t size() const { return width.size(); }
};
PreparedMotifs prepare_motifs(const std::vector<MotifMatrix>& motifs, ColumnScore column_score);

struct Alignment {
    double p = 1.0;        // of the best alignment, corrected for the offsets and strands tried
    int32_t offset = 0;    // target column under the query's first column (may be negative)
    bool reverse = false;  // the target matches as its reverse complement
    uint32_t overlap = 0;  // aligned columns
    double score = 0.0;    // sum of the aligned columns' scores, unbinned; orders equal p-values
};

// The best alignment of the query with every target (same order as the targets).
std::vector<Alignment> align_with_targets(const MotifMatrix& query, const PreparedMotifs& targets,
                                          const PreparedMotifs& pool, const ComparisonSettings& settings);

struct MotifMatch {
    uint32_t query = 0;
    uint32_t target = 0;
    double p = 1.0;
    double e = 1.0;  // p x number of targets
    double q = 1.0;  // Benjamini-Hochberg over all the comparisons of the call
    int32_t offset = 0;
    bool reverse = false;
    uint32_t overlap = 0;
    double score = 0.0;
};

// Every query against every target, in query-major order.
std::vector<MotifMatch> compare_motifs(const std::vector<MotifMatrix>& queries, const PreparedMotifs& targets,
                                       const PreparedMotifs& pool, const ComparisonSettings& settings);

struct ComparedMotifs {
    std::vector<MotifMatch> with_targets;  // every query against every target, query-major
    std::vector<MotifMatch> with_earlier;  // each query against the queries before it (target < query)
};

// Both comparisons with one preparation of each query. E = p x the number of targets (of
// earlier queries); q by Benjamini-Hochberg within each list. No targets: with_targets is empty.
ComparedMotifs compare_motifs_and_earlier(const std::vector<MotifMatrix>& queries, const PreparedMotifs* targets,
                                          const PreparedMotifs& pool, const ComparisonSettings& settings);

// The column score of two probability columns, plain: Pearson correlation (0 when either column
// is flat) or minus the Euclidean distance. The reference of the prepared scoring.
double column_score(const MatrixColumn& a, const MatrixColumn& b, ColumnScore score);

}  // namespace octamotif
