// p-values and E-values of motif scores, held as base-10 logarithms so that none underflows
// (report/significance_text.hpp writes them): the binomial tail over every term, the upper tail
// of chi-squared with one degree of freedom, E = p x 15^8, and the chi-squared value of a given
// tail. Pure functions; no threads.
#pragma once

#include <cstdint>
#include <vector>

namespace octamotif {

// log10 of the number of motifs a search tests, 15^8: E = p x 15^8.
double log10_tested_motifs();

// log10 P(X >= k), X ~ Bin(n, 1 - (1 - p)^windows), with n the last index of log10_binomial
// (calc_log10_binomial(n)): every term i = k..n summed, scaled by the largest. 0 for k = 0;
// -infinity when a chance occurrence is impossible (p = 0) and k > 0.
double log10_binomial_tail(double p, int32_t windows, const std::vector<double>& log10_binomial, uint32_t k);
// log10 of the upper tail of chi-squared with one degree of freedom, erfc(sqrt(x / 2)); 0 for x <= 0.
double log10_chi2_tail(double x);
// The chi-squared value whose upper tail has the given log10 (the inverse of log10_chi2_tail).
double chi2_of_log10_tail(double log10_tail);

// A p-value and its E-value, as log10.
struct Significance {
    double log10_p = 0.0;
    double log10_e = 0.0;
    bool finite() const;  // false for p = 0 (an infinite score) or a NaN
};
Significance significance_of_log10_p(double log10_p);

class StatModel;
// Of a motif present in `count` sequences, under the model's score: the binomial tail of the
// count, or the chi-squared tail of the chi-squared score. The Bonferroni setting does not
// change it (E carries the correction).
Significance motif_significance(const StatModel& model, uint32_t code, uint32_t count);
// The score at or above which a motif's E-value is at most max_e_value: for the binomial score
// -log10 of the p-value plus the Bonferroni term (0 or -log10 15^8), for chi-squared the value
// whose tail is max_e_value / 15^8. Equal up to the last terms the score's tail sum leaves out.
double min_score_for_e_value(double max_e_value, bool binomial, double bonferroni_term);

}  // namespace octamotif
