/*
 * Scores motifs against each other at every allowed shift on both strands and turns the best
 * alignment into p-, E- and q-values. Motifs are first prepared into flat column arrays; for each
 * query a QueryAligner bins its column scores against a pool of columns, and RunTails turns those
 * bins into null distributions from which each alignment's p-value is looked up. The pool supplies
 * only the null distribution, while the targets are what gets aligned. Binning, preparation and
 * tails must agree on one column score, so targets and pool have to be prepared with the same one.
 */
#include "motifs/motif_comparison.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "motifs/q_values.hpp"

namespace octamotif {

namespace {

// Column scores are binned into kBins steps over their range, so that a sum over n columns takes
// one of n * kBins + 1 values and its null distribution is an exact convolution of the columns'
// histograms. The query's own scores are binned the same way, so its p-value counts ties fully.
constexpr int kBins = 100;
constexpr double kFlatColumn = 1e-9;  // a centred column shorter than this has no correlation
constexpr double kSameP = 1e-9;       // relative; p-values this close are equal (sums rounded differently)

struct ScoreRange {
    double low;
    double high;
};

ScoreRange range_of(ColumnScore score) {
    // Two columns of probabilities are farthest apart when each puts everything on a different
    // letter: (1,0,0,0) and (0,1,0,0) are sqrt(2) apart. The distance is negated so that higher
    // means more alike for both scores.
    return score == ColumnScore::pearson ? ScoreRange{-1.0, 1.0} : ScoreRange{-std::sqrt(2.0), 0.0};
}

std::array<float, 4> prepared_column(const MatrixColumn& column, ColumnScore score) {
    std::array<float, 4> out{};
    if (score == ColumnScore::euclidean) {
        for (size_t l = 0; l < 4; ++l) out[l] = static_cast<float>(column[l]);
        return out;
    }
    // Correlation of two centred columns is the dot product of the columns scaled to length 1.
    double mean = 0, norm = 0;
    for (const double v : column) mean += v / 4;
    for (const double v : column) norm += (v - mean) * (v - mean);
    norm = std::sqrt(norm);
    // A column without preference becomes all zeros and so scores 0 against everything, as in
    // column_score.
    if (norm < kFlatColumn) return out;
    // For (1,0,0,0) the mean is 0.25 and the length sqrt(0.75), about 0.866, giving (0.866,
    // -0.289, -0.289, -0.289); its product with itself is 1.
    for (size_t l = 0; l < 4; ++l) out[l] = static_cast<float>((column[l] - mean) / norm);
    return out;
}

double prepared_score(const std::array<float, 4>& a, const std::array<float, 4>& b, ColumnScore score) {
    if (score == ColumnScore::pearson)
        return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3];
    double sum = 0;
    for (size_t l = 0; l < 4; ++l) sum += (double(a[l]) - b[l]) * (double(a[l]) - b[l]);
    return -std::sqrt(sum);
}

// Rounds to the nearest bin, halves up (as lround does for the non-negative values here).
uint8_t bin_of(double score, const ScoreRange& range) {
    // With Pearson's range of -1 to 1, a score of 0 gives 50.5 and lands in bin 50, and a score of
    // 1 gives bin 100. The clamp keeps a score that float rounding pushed past the range within
    // the histogram.
    const double position = (score - range.low) * (kBins / (range.high - range.low)) + 0.5;
    return static_cast<uint8_t>(std::clamp(static_cast<int>(position), 0, kBins));
}

// Bins of each query column against every column of a prepared set, query-column major.
std::vector<uint8_t> column_bins(const std::vector<std::array<float, 4>>& query, const PreparedMotifs& set) {
    const ScoreRange range = range_of(set.column_score);
    std::vector<uint8_t> bins(query.size() * set.columns.size());
    for (size_t c = 0; c < query.size(); ++c)
        for (size_t k = 0; k < set.columns.size(); ++k)
            bins[c * set.columns.size() + k] =
                bin_of(prepared_score(query[c], set.columns[k], set.column_score), range);
    return bins;
}

// Null distributions of sums over runs of query columns, made on demand: tail(i, n)[s] is the
// probability that n columns from i score at least s together, against independent pool columns.
class RunTails {
public:
    RunTails(const std::vector<uint8_t>& pool_bins, size_t columns, size_t pool_size) {
        histograms_.assign(columns, std::vector<double>(kBins + 1, 0.0));
        for (size_t c = 0; c < columns; ++c) {
            // Row c of the bins holds query column c against each pool column, so its histogram is
            // the chance of each bin for a randomly drawn pool column.
            for (size_t k = 0; k < pool_size; ++k) histograms_[c][pool_bins[c * pool_size + k]] += 1.0;
            // The maximum avoids dividing by zero for an empty pool, whose histograms stay all
            // zero.
            for (double& h : histograms_[c]) h /= static_cast<double>(std::max<size_t>(pool_size, 1));
        }
        // Both tables get their full size here and are never resized, so a reference returned for
        // one run stays valid while other runs are filled in.
        sums_.assign(columns, std::vector<std::vector<double>>(columns + 1));
        tails_.assign(columns, std::vector<std::vector<double>>(columns + 1));
    }

    // The run needs count of at least 1 and must end within the query. The result is computed once
    // and kept, since many targets ask for the same runs.
    const std::vector<double>& tail(size_t first, size_t count) {
        std::vector<double>& tail = tails_[first][count];
        if (tail.empty()) {
            const std::vector<double>& sum = distribution(first, count);
            // The extra last entry stays 0 and starts the running sum from the top. If one column
            // falls in bin 0 or 100 with chance one half each, two such columns give sums 0, 100
            // and 200 with chances 0.25, 0.5 and 0.25, and tail[100] is 0.75. The minimum trims
            // rounding above 1.
            tail.resize(sum.size() + 1, 0.0);
            for (size_t s = sum.size(); s-- > 0;) tail[s] = std::min(1.0, tail[s + 1] + sum[s]);
        }
        return tail;
    }

private:
    const std::vector<double>& distribution(size_t first, size_t count) {
        // Single columns live in histograms_; sums_[first][1] stays empty, which is why the search
        // below stops at 2.
        if (count == 1) return histograms_[first];
        size_t have = 1;  // the longest run from first already made
        for (size_t n = count; n > 1; --n)
            if (!sums_[first][n].empty()) {
                have = n;
                break;
            }
        // Each pass adds one column to the run. If the run of 3 exists and 5 is asked for, only 4
        // and 5 are computed, and 4 is kept for later requests.
        for (size_t n = have + 1; n <= count; ++n) {
            const std::vector<double>& shorter = n - 1 == 1 ? histograms_[first] : sums_[first][n - 1];
            const std::vector<double>& next = histograms_[first + n - 1];
            // Adding a column raises the highest possible sum by kBins, so a run of n columns has
            // n * kBins + 1 entries.
            std::vector<double> sum(shorter.size() + kBins, 0.0);
            for (size_t b = 0; b <= kBins; ++b) {
                if (next[b] == 0.0) continue;
                const double weight = next[b];
                double* out = sum.data() + b;
                // A shorter run summing to a and a new column in bin b together reach a + b, hence
                // the output shifted by b. Multiplying the chances treats the columns as
                // independent.
                for (size_t a = 0; a < shorter.size(); ++a) out[a] += shorter[a] * weight;
            }
            sums_[first][n] = std::move(sum);
        }
        return sums_[first][count];
    }

    std::vector<std::vector<double>> histograms_;
    std::vector<std::vector<std::vector<double>>> sums_;   // [first][count]
    std::vector<std::vector<std::vector<double>>> tails_;  // [first][count]
};

}  // namespace

// Works directly on two matrix columns and follows the same definitions as prepared_column with
// prepared_score, including 0 for a flat column; a change to one has to be made to the other.
double column_score(const MatrixColumn& a, const MatrixColumn& b, ColumnScore score) {
    if (score == ColumnScore::euclidean) {
        double sum = 0;
        for (size_t l = 0; l < 4; ++l) sum += (a[l] - b[l]) * (a[l] - b[l]);
        return -std::sqrt(sum);
    }
    double ma = 0, mb = 0;
    for (size_t l = 0; l < 4; ++l) {
        ma += a[l] / 4;
        mb += b[l] / 4;
    }
    double ab = 0, aa = 0, bb = 0;
    for (size_t l = 0; l < 4; ++l) {
        ab += (a[l] - ma) * (b[l] - mb);
        aa += (a[l] - ma) * (a[l] - ma);
        bb += (b[l] - mb) * (b[l] - mb);
    }
    if (std::sqrt(aa) < kFlatColumn || std::sqrt(bb) < kFlatColumn) return 0.0;
    return ab / std::sqrt(aa * bb);
}

PreparedMotifs prepare_motifs(const std::vector<MotifMatrix>& motifs, ColumnScore column_score) {
    PreparedMotifs set;
    set.column_score = column_score;
    for (const MotifMatrix& motif : motifs) {
        // A motif of width w that starts at f takes 2w places: its own columns from f and those of
        // its reverse complement from f + w. The aligner switches strand by adding w, and a pool
        // built this way draws its null from both strands.
        set.first.push_back(static_cast<uint32_t>(set.columns.size()));
        set.width.push_back(static_cast<uint32_t>(motif.columns.size()));
        for (const MatrixColumn& column : motif.columns) set.columns.push_back(prepared_column(column, column_score));
        for (const MatrixColumn& column : reverse_complement(motif).columns)
            set.columns.push_back(prepared_column(column, column_score));
    }
    return set;
}

namespace {

// One query made ready once: its columns, their bins against the pool and the null tails; then
// aligned with any number of target sets.
class QueryAligner {
public:
    // Only a reference to the pool is kept, so the pool must outlive the aligner; the settings are
    // copied.
    QueryAligner(const MotifMatrix& query, const PreparedMotifs& pool, const ComparisonSettings& settings)
        : settings_(settings), pool_(pool) {
        for (const MatrixColumn& column : query.columns)
            prepared_.push_back(prepared_column(column, pool.column_score));
        pool_bins_ = column_bins(prepared_, pool);
        tails_ = std::make_unique<RunTails>(pool_bins_, prepared_.size(), pool.columns.size());
    }

    // The best alignment with every target; the query's bins against the pool serve again when
    // the targets are the pool.
    std::vector<Alignment> align(const PreparedMotifs& targets) {
        // The test is on the address, not the content: an equal copy of the pool is binned again
        // with the same result.
        const std::vector<uint8_t> own = &targets == &pool_ ? std::vector<uint8_t>() : column_bins(prepared_, targets);
        const std::vector<uint8_t>& target_bins = &targets == &pool_ ? pool_bins_ : own;
        const size_t wq = prepared_.size();
        const size_t stride = targets.columns.size();
        std::vector<Alignment> alignments(targets.size());
        for (size_t t = 0; t < targets.size(); ++t) {
            const int64_t wt = targets.width[t];
            // The smallest overlap is lowered for motifs shorter than the setting, so that they
            // can still be aligned.
            const int64_t m = std::min<int64_t>({settings_.min_overlap, static_cast<int64_t>(wq), wt});
            // Without columns there is nothing to align, and the entry stays as it was
            // constructed.
            if (m == 0) continue;
            // Above any probability, so the first alignment tried is taken.
            double best = 2.0;
            Alignment& alignment = alignments[t];
            for (int strand = 0; strand < 2; ++strand) {
                const size_t base = targets.first[t] + (strand ? static_cast<size_t>(wt) : 0);
                // An offset is the target column facing query column 0. With widths 8 and 6 and m
                // = 5 it runs from -3 to 1: at -3 query columns 3 to 7 meet target columns 0 to 4,
                // at 1 query columns 0 to 4 meet 1 to 5.
                for (int64_t offset = -(static_cast<int64_t>(wq) - m); offset <= wt - m; ++offset) {
                    const int64_t i = std::max<int64_t>(0, -offset);
                    const int64_t j = std::min<int64_t>(static_cast<int64_t>(wq), wt - offset);
                    uint32_t sum = 0;
                    const uint8_t* row = target_bins.data() + base + static_cast<size_t>(offset);
                    for (int64_t c = i; c < j; ++c)
                        sum += row[static_cast<size_t>(c) * stride + static_cast<size_t>(c)];
                    // The tail belongs to exactly the query columns that overlap, so alignments of
                    // different lengths compare by p-value rather than by raw sum.
                    const double p = tails_->tail(static_cast<size_t>(i), static_cast<size_t>(j - i))[sum];
                    // A later alignment must be clearly better to win. Ties therefore keep the
                    // forward strand, and within a strand the lowest offset.
                    if (p < best * (1 - kSameP)) {
                        best = p;
                        alignment.offset = static_cast<int32_t>(offset);
                        alignment.reverse = strand == 1;
                        alignment.overlap = static_cast<uint32_t>(j - i);
                    }
                }
            }
            const size_t base = targets.first[t] + (alignment.reverse ? static_cast<size_t>(wt) : 0);
            for (uint32_t c = 0; c < alignment.overlap; ++c) {
                const size_t qc = static_cast<size_t>(std::max(0, -alignment.offset)) + c;
                // The reported score is summed from the unbinned column scores of the chosen
                // alignment; the bins serve the p-value only.
                alignment.score +=
                    prepared_score(prepared_[qc], targets.columns[base + qc + static_cast<size_t>(alignment.offset)],
                                   targets.column_score);
            }
            // The best of k alignments: P(min of k uniform p-values <= p) = 1 - (1 - p)^k.
            const double k = 2.0 * static_cast<double>(static_cast<int64_t>(wq) + wt - 2 * m + 1);
            // With k = 10 and a best p of 0.001 the result is about 0.00996. log1p and expm1 keep
            // tiny values alive: for 1e-20, 1 - p would round to 1 and the result to 0. A best of
            // 1 skips the logarithm of zero.
            alignment.p = best >= 1.0 ? 1.0 : -std::expm1(k * std::log1p(-best));
        }
        return alignments;
    }

private:
    ComparisonSettings settings_;
    const PreparedMotifs& pool_;
    std::vector<std::array<float, 4>> prepared_;
    std::vector<uint8_t> pool_bins_;
    std::unique_ptr<RunTails> tails_;
};

// Corrects over all the matches passed in, across queries, so a list must be complete before this
// is called.
void add_q_values(std::vector<MotifMatch>& matches) {
    std::vector<double> p(matches.size());
    for (size_t i = 0; i < matches.size(); ++i) p[i] = matches[i].p;
    const std::vector<double> q = benjamini_hochberg(p);
    for (size_t i = 0; i < matches.size(); ++i) matches[i].q = q[i];
}

}  // namespace

std::vector<Alignment> align_with_targets(const MotifMatrix& query, const PreparedMotifs& targets,
                                          const PreparedMotifs& pool, const ComparisonSettings& settings) {
    return QueryAligner(query, pool, settings).align(targets);
}

ComparedMotifs compare_motifs_and_earlier(const std::vector<MotifMatrix>& queries, const PreparedMotifs* targets,
                                          const PreparedMotifs& pool, const ComparisonSettings& settings) {
    // Prepared with the pool's column score, since the tails used to judge these alignments come
    // from the pool.
    const PreparedMotifs earlier = prepare_motifs(queries, pool.column_score);
    ComparedMotifs compared;
    for (size_t q = 0; q < queries.size(); ++q) {
        // One aligner serves both comparisons of a query, so its pool bins and null tails are made
        // once.
        QueryAligner aligner(queries[q], pool, settings);
        // A null pointer means there is no collection, and with_targets stays empty.
        if (targets) {
            const std::vector<Alignment> alignments = aligner.align(*targets);
            for (size_t t = 0; t < alignments.size(); ++t) {
                const Alignment& a = alignments[t];
                compared.with_targets.push_back({static_cast<uint32_t>(q), static_cast<uint32_t>(t), a.p,
                                                 a.p * static_cast<double>(targets->size()), 1.0, a.offset, a.reverse,
                                                 a.overlap, a.score});
            }
        }
        if (q == 0) continue;
        const std::vector<Alignment> alignments = aligner.align(earlier);
        // The query was aligned with the whole list, itself and later motifs included; only the
        // first q results are kept, so each pair appears once, under its later motif.
        for (size_t t = 0; t < q; ++t) {
            const Alignment& a = alignments[t];
            compared.with_earlier.push_back({static_cast<uint32_t>(q), static_cast<uint32_t>(t), a.p,
                                             a.p * static_cast<double>(q), 1.0, a.offset, a.reverse, a.overlap,
                                             a.score});
        }
    }
    // The two lists are corrected separately, so the size of the collection doesn't affect the
    // q-values among the queries.
    add_q_values(compared.with_targets);
    add_q_values(compared.with_earlier);
    return compared;
}

std::vector<MotifMatch> compare_motifs(const std::vector<MotifMatrix>& queries, const PreparedMotifs& targets,
                                       const PreparedMotifs& pool, const ComparisonSettings& settings) {
    std::vector<MotifMatch> matches;
    for (size_t q = 0; q < queries.size(); ++q) {
        // Builds a new aligner for each query, which is enough here because each query meets a
        // single target set.
        const std::vector<Alignment> alignments = align_with_targets(queries[q], targets, pool, settings);
        for (size_t t = 0; t < alignments.size(); ++t) {
            const Alignment& a = alignments[t];
            matches.push_back({static_cast<uint32_t>(q), static_cast<uint32_t>(t), a.p,
                               a.p * static_cast<double>(targets.size()), 1.0, a.offset, a.reverse, a.overlap,
                               a.score});
        }
    }
    add_q_values(matches);
    return matches;
}

}  // namespace octamotif
