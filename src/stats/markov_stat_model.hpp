// Markov background model of level 1..4 estimated from the forward strand of the set: pattern
// frequencies of k = level + 1 and k - 1 positions, and head/tail chain tables so that a motif's
// probability is two table reads and a product. Built on one thread; immutable afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "stats/stat_model.hpp"

namespace octamotif {

inline constexpr double kDefaultPatternProbability = 1e-9;  // frequency of a pattern that never occurs
// Pseudocount the options mode adds to every exact word of order + 1 letters (4 times it to every
// word of order letters, so that the counts of a context stay the sums of its continuations): a
// context never seen then continues with each letter at 1/4, and no motif has probability 0.
inline constexpr double kMarkovPseudocount = 0.5;

class MarkovStatModel : public StatModel {
public:
    // Throws std::invalid_argument "Supported levels for MarkovStatModel [1-4]" for other levels.
    // pseudocount: added to the count of every exact word of level + 1 letters (see
    // kMarkovPseudocount); 0 keeps the plain frequencies, with kDefaultPatternProbability for
    // patterns never seen.
    MarkovStatModel(const std::vector<std::string>& sequences, bool complementary, int32_t level, bool binomial,
                    double bonferroni_term, double pseudocount = 0.0);

    double motif_probability(uint32_t code) const override;
    double motif_probability_x4(uint32_t code) const override {
        return head_probabilities[code >> head_shift] * tail_probabilities[code & tail_mask];
    }
    void block_probabilities_x4(uint32_t high_code, const uint32_t* low_codes, uint32_t count,
                                double* out) const override;
    bool probability_factors(ProbabilityFactors& factors) const override {
        factors = ProbabilityFactors{head_probabilities.data(), head_probabilities.size(), head_shift,
                                     tail_probabilities.data(), tail_probabilities.size(), tail_mask};
        return true;
    }

    // Odometer over `slots` digits of 0..base-1, digit 0 fastest, starting from all zeros; stops
    // after the last combination or when the visitor returns false.
    static void iterate_slots(uint32_t slots, uint32_t base,
                              const std::function<bool(const std::vector<uint32_t>&)>& visitor);

    int32_t get_level() const { return level; }
    const std::vector<double>& get_kmer_probabilities() const { return kmer_probabilities; }
    int32_t get_head_length() const { return head_length; }
    uint32_t get_tail_length() const { return tail_length; }

private:
    void calc_probabilities(int32_t m, double pseudocount);
    void precalc_probabilities(uint32_t windows, std::vector<double>& table, bool first);

    int32_t level;
    int32_t kmer_length;
    std::vector<double> kmer_probabilities;
    uint32_t head_windows = 0;
    uint32_t tail_windows = 0;
    int32_t head_length = 0;
    uint32_t tail_length = 0;
    std::vector<double> head_probabilities;
    std::vector<double> tail_probabilities;
    uint32_t head_shift = 0;  // code >> head_shift is the head's pattern code
    uint32_t tail_mask = 0;   // code & tail_mask is the tail's pattern code
};

}  // namespace octamotif
