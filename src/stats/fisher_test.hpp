// One-sided Fisher exact test of a word's presence in a positive set against a control set: the
// hypergeometric upper tail P(X >= k_pos), worked out in log space so that it stays exact far
// below the smallest double. Owns a log-factorial table for the two set sizes; read-only and
// safe to call from any number of threads after construction. Starts no threads.
#pragma once

#include <cstdint>
#include <vector>

namespace octamotif {

class FisherTest {
public:
    // Sets of n_pos positive and n_neg control sequences (each at least 0).
    FisherTest(uint32_t n_pos, uint32_t n_neg);

    uint32_t positives() const { return n_pos_; }
    uint32_t controls() const { return n_neg_; }

    // Natural log of P(X >= k_pos), X hypergeometric: k_pos + k_neg sequences holding the word,
    // n_pos of n_pos + n_neg drawn. 0 (p = 1) when k_pos is 0 or at the lower end of the support.
    double log_p(uint32_t k_pos, uint32_t k_neg) const;
    // The score: -log10 P(X >= k_pos), never below 0.
    double score(uint32_t k_pos, uint32_t k_neg) const;

    // For each k_pos from 0 to n_pos, the largest k_neg whose score reaches min_score, or -1 when
    // none does (not even k_neg = 0). The score falls as k_neg grows and rises with k_pos, so a
    // word passes exactly when k_neg <= table[k_pos]; the table never falls as k_pos grows.
    std::vector<int32_t> pass_table(double min_score) const;

private:
    double log_factorial(uint64_t n) const;
    double log_choose(uint64_t n, uint64_t k) const {
        return log_factorial(n) - log_factorial(k) - log_factorial(n - k);
    }

    uint32_t n_pos_;
    uint32_t n_neg_;
    std::vector<double> log_factorials_;  // ln(i!) for i = 0 .. n_pos + n_neg
};

}  // namespace octamotif
