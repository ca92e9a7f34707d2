// Motif comparison: prepared column scores against the plain ones; the best alignment and its
// p-value against a plain enumeration of every pool-column combination; q-values; p-values that
// behave as p-values against the collection; planted words that find their factor families; and
// a found motif marked as an earlier one shifted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "motifs/known_collection.hpp"
#include "motifs/motif_annotation.hpp"
#include "motifs/motif_comparison.hpp"
#include "motifs/q_values.hpp"

using namespace octamotif;

namespace {

// prefix followed by the number (a sum of a literal and a temporary trips g++ 12's -Wrestrict).
std::string label(const char* prefix, size_t n) {
    std::string text = prefix;
    text += std::to_string(n);
    return text;
}

MatrixColumn random_column(std::mt19937& rng) {
    std::gamma_distribution<double> gamma(0.4, 1.0);
    MatrixColumn column{};
    double total = 0;
    for (double& v : column) total += v = gamma(rng) + 1e-4;
    for (double& v : column) v /= total;
    return column;
}

MotifMatrix random_motif(std::mt19937& rng, size_t width, const std::string& id) {
    MotifMatrix motif;
    motif.id = id;
    for (size_t p = 0; p < width; ++p) motif.columns.push_back(random_column(rng));
    return motif;
}

// A matrix of an IUPAC word: each position spread evenly over its letters.
MotifMatrix word_matrix(const std::string& word) {
    MotifMatrix motif;
    motif.id = word;
    for (const char c : word) {
        std::string letters;
        switch (c) {
            case 'A': letters = "A"; break;
            case 'C': letters = "C"; break;
            case 'G': letters = "G"; break;
            case 'T': letters = "T"; break;
            case 'R': letters = "AG"; break;
            case 'Y': letters = "CT"; break;
            case 'W': letters = "AT"; break;
            case 'S': letters = "CG"; break;
            case 'M': letters = "AC"; break;
            case 'K': letters = "GT"; break;
            case 'H': letters = "ACT"; break;
            default: letters = "ACGT";
        }
        MatrixColumn column{};
        for (const char l : letters) column[std::string("ACGT").find(l)] = 1.0 / static_cast<double>(letters.size());
        motif.columns.push_back(column);
    }
    return motif;
}

// The plain reference of the p-value: every alignment scored with the plain column score, binned
// in 100 steps of the score range; its null tail counted over every combination of pool columns
// (both strands); the smallest tail corrected for the number of alignments tried.
Alignment plain_alignment(const MotifMatrix& query, const MotifMatrix& target, const std::vector<MotifMatrix>& pool,
                          const ComparisonSettings& settings) {
    const double low = settings.column_score == ColumnScore::pearson ? -1.0 : -std::sqrt(2.0);
    const double high = settings.column_score == ColumnScore::pearson ? 1.0 : 0.0;
    const auto bin = [&](const MatrixColumn& a, const MatrixColumn& b) {
        const double s = column_score(a, b, settings.column_score);
        return std::clamp(std::lround((s - low) / (high - low) * 100), 0L, 100L);
    };
    std::vector<MatrixColumn> pool_columns;
    for (const MotifMatrix& m : pool) {
        for (const MatrixColumn& c : m.columns) pool_columns.push_back(c);
        for (const MatrixColumn& c : reverse_complement(m).columns) pool_columns.push_back(c);
    }
    const int64_t wq = static_cast<int64_t>(query.columns.size()), wt = static_cast<int64_t>(target.columns.size());
    const int64_t m = std::min<int64_t>({static_cast<int64_t>(settings.min_overlap), wq, wt});
    Alignment best;
    double best_tail = 2.0;
    int64_t tried = 0;
    for (int strand = 0; strand < 2; ++strand) {
        const MotifMatrix t = strand ? reverse_complement(target) : target;
        for (int64_t offset = m - wq; offset <= wt - m; ++offset, ++tried) {
            const int64_t i = std::max<int64_t>(0, -offset), j = std::min<int64_t>(wq, wt - offset);
            long observed = 0;
            for (int64_t c = i; c < j; ++c)
                observed += bin(query.columns[static_cast<size_t>(c)], t.columns[static_cast<size_t>(c + offset)]);
            // Every combination of pool columns under the query columns i..j-1.
            const size_t n = pool_columns.size(), len = static_cast<size_t>(j - i);
            std::vector<size_t> pick(len, 0);
            double at_least = 0, all = 0;
            while (true) {
                long sum = 0;
                for (size_t k = 0; k < len; ++k)
                    sum += bin(query.columns[static_cast<size_t>(i) + k], pool_columns[pick[k]]);
                all += 1;
                if (sum >= observed) at_least += 1;
                size_t k = 0;
                while (k < len && ++pick[k] == n) pick[k++] = 0;
                if (k == len) break;
            }
            const double tail = at_least / all;
            if (tail < best_tail * (1 - 1e-9)) {
                best_tail = tail;
                best.offset = static_cast<int32_t>(offset);
                best.reverse = strand == 1;
                best.overlap = static_cast<uint32_t>(len);
            }
        }
    }
    best.p = best_tail >= 1 ? 1.0 : 1.0 - std::pow(1.0 - best_tail, static_cast<double>(tried));
    return best;
}

}  // namespace

TEST(MotifComparison, PreparedScoresMatchThePlainOnes) {
    const uint32_t seed = 7;
    std::mt19937 rng(seed);
    for (const ColumnScore score : {ColumnScore::pearson, ColumnScore::euclidean}) {
        SCOPED_TRACE(label("seed ", seed));
        std::vector<MotifMatrix> motifs;
        for (int k = 0; k < 20; ++k) motifs.push_back(random_motif(rng, 3, label("t", k)));
        MotifMatrix flat;
        flat.id = "flat";
        flat.columns.assign(3, MatrixColumn{0.25, 0.25, 0.25, 0.25});
        motifs.push_back(flat);
        const PreparedMotifs set = prepare_motifs(motifs, score);
        ASSERT_EQ(set.size(), motifs.size());
        // A motif aligned with itself at full overlap on the forward strand is its own best match.
        for (size_t k = 0; k + 1 < motifs.size(); ++k) {
            const Alignment a = align_with_targets(motifs[k], set, set, {3, score})[k];
            EXPECT_EQ(a.offset, 0);
            EXPECT_EQ(a.overlap, 3u);
        }
        EXPECT_EQ(column_score(flat.columns[0], motifs[0].columns[0], ColumnScore::pearson), 0.0);
    }
}

TEST(MotifComparison, AlignmentAndPValueAgainstPlainEnumeration) {
    const uint32_t seed = 11;
    std::mt19937 rng(seed);
    for (const ColumnScore score : {ColumnScore::pearson, ColumnScore::euclidean}) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(label("seed ", seed) + label(" round ", round));
            // Small pool (3 motifs of width 1 = 6 columns on both strands) so that the plain
            // enumeration of 6^3 combinations stays cheap; queries of width 3.
            std::vector<MotifMatrix> pool;
            for (int k = 0; k < 3; ++k) pool.push_back(random_motif(rng, 1, label("p", k)));
            std::vector<MotifMatrix> targets;
            for (size_t w : {2, 3, 5}) targets.push_back(random_motif(rng, w, label("t", w)));
            const MotifMatrix query = random_motif(rng, 3, "q");
            const ComparisonSettings settings{2, score};
            const PreparedMotifs prepared_pool = prepare_motifs(pool, score);
            const PreparedMotifs prepared_targets = prepare_motifs(targets, score);
            const std::vector<Alignment> fast = align_with_targets(query, prepared_targets, prepared_pool, settings);
            for (size_t t = 0; t < targets.size(); ++t) {
                const Alignment plain = plain_alignment(query, targets[t], pool, settings);
                EXPECT_NEAR(fast[t].p, plain.p, 1e-9 + 1e-6 * plain.p) << "target " << t;
                EXPECT_EQ(fast[t].overlap, plain.overlap) << "target " << t;
                EXPECT_EQ(fast[t].offset, plain.offset) << "target " << t;
                EXPECT_EQ(fast[t].reverse, plain.reverse) << "target " << t;
            }
        }
    }
}

TEST(MotifComparison, BenjaminiHochberg) {
    struct Case {
        std::vector<double> p, q;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{0.5}, {0.5}},
        {{0.01, 0.04, 0.03, 0.2}, {0.04, 0.04 * 4 / 3, 0.04 * 4 / 3, 0.2}},
        {{0.9, 0.9, 0.9}, {0.9, 0.9, 0.9}},
        {{0.001, 0.8, 0.6}, {0.003, 0.8, 0.8}},
        {{0.4, 0.3}, {0.4, 0.4}},
    };
    for (const Case& c : cases) {
        const std::vector<double> q = benjamini_hochberg(c.p);
        ASSERT_EQ(q.size(), c.q.size());
        for (size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], c.q[i], 1e-12) << i;
    }
}

// Random queries are related to no target, so about 5% of their comparisons fall below 0.05
// (the 1,000 queries with the default score; fewer with the Euclidean one).
TEST(MotifComparison, PValuesOfRandomQueriesAreCalibrated) {
    const std::vector<MotifMatrix> collection = load_known_motifs(parse_known_source("jaspar"));
    struct Case {
        ColumnScore score;
        int queries;
        const char* name;
    };
    for (const Case& c :
         std::vector<Case>{{ColumnScore::pearson, 1000, "pearson"}, {ColumnScore::euclidean, 300, "euclidean"}}) {
        const PreparedMotifs targets = prepare_motifs(collection, c.score);
        const uint32_t seed = 2024;
        SCOPED_TRACE(std::string(c.name) + label(", seed ", seed));
        std::mt19937 rng(seed);
        std::uniform_int_distribution<size_t> width(6, 14);
        double below = 0, all = 0;
        for (int k = 0; k < c.queries; ++k) {
            // Query columns drawn from the collection's own columns, so that the query is built from
            // the null the p-values assume, yet is related to no target as a whole.
            MotifMatrix query;
            query.id = label("r", static_cast<size_t>(k));
            const size_t w = width(rng);
            for (size_t p = 0; p < w; ++p) {
                const MotifMatrix& m = collection[rng() % collection.size()];
                query.columns.push_back(m.columns[rng() % m.columns.size()]);
            }
            ComparisonSettings settings;
            settings.column_score = c.score;
            for (const Alignment& a : align_with_targets(query, targets, targets, settings)) {
                below += a.p < 0.05;
                all += 1;
            }
        }
        const double share = below / all;
        RecordProperty(std::string("share_below_0_05_") + c.name, std::to_string(share));
        EXPECT_GT(share, 0.03);
        EXPECT_LT(share, 0.07);
    }
}

TEST(MotifComparison, PlantedWordsFindTheirFactorFamilies) {
    struct Case {
        const char* word;
        const char* expected;  // in the tf_class or tf_family of the best matches
    };
    const std::vector<Case> cases = {
        {"CACGTGAC", "bHLH"},        {"NCACGTGN", "bHLH"}, {"ACCGGAAGT", "Ets-related"},
        {"CCGGAAGT", "Ets-related"}, {"TGACGTCA", "bZIP"},
    };
    std::vector<MotifMatrix> queries;
    for (const Case& c : cases) queries.push_back(word_matrix(c.word));
    const MotifAnnotation annotation =
        annotate_motifs(queries, load_known_motifs(parse_known_source("jaspar")), ComparisonSettings{});
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].word);
        ASSERT_GE(annotation.known[i].size(), 3u);
        // The best match and most of the best ten are of the family (zinc fingers share GGAA cores).
        size_t of_family = 0;
        for (size_t k = 0; k < 10; ++k) {
            const MotifMatrix& target = annotation.targets[annotation.known[i][k].target];
            const bool in = target.tf_class.find(cases[i].expected) != std::string::npos ||
                            target.family.find(cases[i].expected) != std::string::npos;
            EXPECT_TRUE(in || k > 0) << target.id << " " << target.name << ": " << target.family << " / "
                                     << target.tf_class;
            of_family += in;
        }
        EXPECT_GE(of_family, 7u);
    }
}

TEST(MotifComparison, AnEarlierMotifShiftedIsMarked) {
    const std::vector<MotifMatrix> found = {word_matrix("TGCRTCAW"), word_matrix("CRTCAWHN"), word_matrix("GGGCCCAA"),
                                            word_matrix("TTGGGCCC")};
    const MotifAnnotation annotation = annotate_motifs(found, {}, ComparisonSettings{});
    ASSERT_EQ(annotation.like.size(), 4u);
    EXPECT_FALSE(annotation.like[0]);
    ASSERT_TRUE(annotation.like[1]);
    EXPECT_EQ(like_text(*annotation.like[1]), "like #1 (shift 2)");
    EXPECT_FALSE(annotation.like[2]);
    ASSERT_TRUE(annotation.like[3]);
    EXPECT_EQ(like_text(*annotation.like[3]), "like #3 (shift 0, reverse complement)");
    EXPECT_TRUE(annotation.known[0].empty()) << "no collection, no known matches";
    EXPECT_NE(known_tsv(annotation).find("CRTCAWHN\t2\t#1\tTGCRTCAW\t"), std::string::npos) << known_tsv(annotation);
}
