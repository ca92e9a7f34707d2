/*
 * Counts the set's letters into frequencies and builds the x4 table from them; frequencies must
 * stay declared first, as members initialize in declaration order.
 */
#include "stats/bernulli_stat_model.hpp"

namespace octamotif {

BernulliStatModel::BernulliStatModel(const std::vector<std::string>& sequences, bool complementary_value,
                                     bool binomial_value, double bonferroni_value)
    : StatModel(sequences, complementary_value, binomial_value, bonferroni_value),
      frequencies(calc_frequencies_ratio(sequences)),
      probability_x4(calc_probability_x4(frequencies)) {}

}  // namespace octamotif
