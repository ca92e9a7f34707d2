// Background model of one sequence set: the abstract StatModel owns what depends only on the
// set (n, windows per sequence L, log10 binomial coefficients, score settings) and computes the
// random weight and the chi-squared and binomial scores. Immutable after construction; queries
// are const and safe from any number of threads. Starts no threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/fasta_reader.hpp"

namespace octamotif {

inline constexpr double kLog10E = 0.4342944819032518;  // log10(e)
inline constexpr double kTailDecades = 5.0;            // tail terms further below the largest are skipped
inline constexpr uint32_t kMaxTailTerms = 1000;        // at most this many tail terms are summed
inline constexpr double kBoundMargin = 1000.0;         // bound > margin + m returns m unsummed

// log10 C(n, i) for i = 0..n, accumulated term by term.
std::vector<double> calc_log10_binomial(uint32_t n);

// Negative log10 of the binomial upper tail P(X >= k), X ~ Bin(n, 1 - (1 - p)^L), with n the last
// index of log10_binomial. The plain form walks every i = k..n; the fast form visits only the
// neighbourhood of the largest term and the run of terms within five decades of it, and returns
// the same value bit for bit.
double binom_tail_score_plain(double p, int32_t windows, const std::vector<double>& log10_binomial, uint32_t k,
                              double bound, double bonferroni_term);
double binom_tail_score(double p, int32_t windows, const std::vector<double>& log10_binomial, uint32_t k, double bound,
                        double bonferroni_term);
// A value the score with bound 0 never exceeds: the largest term's -log10 plus the Bonferroni
// term (+infinity where the fast walk does not apply). Costs no power or logarithm per term.
double binom_tail_score_ceiling(double p, int32_t windows, const std::vector<double>& log10_binomial, uint32_t k,
                                double bonferroni_term);

// A table form that is a product of two reads: head[code >> head_shift] * tail[code & tail_mask],
// with the head depending on the first six positions at most.
struct ProbabilityFactors {
    const double* head = nullptr;
    size_t head_size = 0;
    uint32_t head_shift = 0;
    const double* tail = nullptr;
    size_t tail_size = 0;
    uint32_t tail_mask = 0;
};

// What the score filter needs before a full score, from one evaluation of Q: the random weight
// (exactly as get_random_weight gives it), whether the count beats its integer part, and then a
// value score(code, k, 0) never exceeds: the chi-squared score itself, or for the binomial score
// the -log10 of the largest tail term plus the Bonferroni term.
struct ScoreOutlook {
    double random_weight;
    bool beats_weight;
    double score_ceiling;  // set only when beats_weight
};

class StatModel {
public:
    StatModel(const std::vector<std::string>& sequences, bool complementary, bool binomial, double bonferroni_term);
    virtual ~StatModel() = default;
    StatModel(const StatModel&) = delete;
    StatModel& operator=(const StatModel&) = delete;

    // Per-window probability, direct form (agrees with the table form up to the last bit).
    virtual double motif_probability(uint32_t code) const = 0;
    // Per-window probability, table form: used by every threshold and score.
    virtual double motif_probability_x4(uint32_t code) const = 0;

    // When the table form is table[code & 0xFFFF] * table[code >> 16] for one table, that table;
    // otherwise null. Candidate generation uses it to sort the low halves once.
    virtual const std::vector<double>* probability_x4_table() const { return nullptr; }
    // When the table form is a head/tail product, its two tables; otherwise false.
    virtual bool probability_factors(ProbabilityFactors&) const { return false; }
    // motif_probability_x4 of (high_code << 16 | low_codes[j]) for j < count, into out.
    virtual void block_probabilities_x4(uint32_t high_code, const uint32_t* low_codes, uint32_t count,
                                        double* out) const;

    int32_t get_avg_windows_per_sequence() const { return avg_windows_per_sequence; }
    int32_t sequence_count() const { return sequences_info.count; }
    bool is_complementary() const { return complementary; }
    bool is_binomial() const { return binomial; }
    double get_bonferroni_term() const { return bonferroni_term; }
    const std::vector<double>& get_log10_binomial() const { return log10_binomial; }
    const SequenceSet& get_sequences_info() const { return sequences_info; }

    // Expected number of sequences containing the motif: (1 - Q) * n, Q = (1 - p)^L.
    double get_random_weight(uint32_t code) const;
    // For a motif of per-window probability p: its random weight, and the score ceiling of
    // score_outlook (the chi-squared score, or the binomial score's largest-term bound).
    double random_weight_of_probability(double p) const;
    double score_ceiling_of_probability(double p, uint32_t k) const;
    // (k - E)^2 / E with E the random weight.
    double chi2_by_code(uint32_t code, uint32_t k) const;
    // Binomial score; bound is a score the caller already holds (0 for a full score).
    double binom_by_code(uint32_t code, uint32_t k, double bound) const;
    ScoreOutlook score_outlook(uint32_t code, uint32_t k) const;
    // What binom_by_code(code, k, bound) comes to before its tail is summed: the largest term's
    // -log10 (returned unsummed for a bound above kBoundMargin + largest) and a ceiling that no
    // summed score exceeds. `walks` false: nothing is known.
    struct BinomOutlook {
        double largest;
        double ceiling;
        bool walks;
    };
    BinomOutlook binom_outlook(uint32_t code, uint32_t k) const;
    // One candidate of a selection by the binomial score, from one evaluation of its probability:
    // its random weight (get_random_weight); whether it qualifies (k above the truncated weight
    // and at least min_count); if so, whether its outlook shows it cannot beat `best` (only when
    // `test_best`, as a selection tells from binom_outlook); and otherwise its score
    // (binom_by_code with bound `best`).
    struct BinomCandidate {
        double weight;
        bool qualifies;
        bool cannot_beat;
        double score;
    };
    BinomCandidate binom_candidate(uint32_t code, uint32_t k, double min_count, bool test_best, double best) const;
    // The same value by the walk over every i = k..n (reference for tests).
    double binom_by_code_plain(uint32_t code, uint32_t k, double bound) const;
    double score(uint32_t code, uint32_t k, double bound) const {
        return binomial ? binom_by_code(code, k, bound) : chi2_by_code(code, k);
    }

protected:
    int32_t avg_windows_per_sequence = 0;
    SequenceSet sequences_info;
    bool complementary = false;
    bool binomial = false;
    std::vector<double> log10_binomial;
    double bonferroni_term = 0;
};

}  // namespace octamotif
