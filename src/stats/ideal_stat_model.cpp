/*
 * Fixes all four frequencies at 0.25 and derives the x4 table from them, so the sequences reach
 * only the base class.
 */
#include "stats/ideal_stat_model.hpp"

namespace octamotif {

IdealStatModel::IdealStatModel(const std::vector<std::string>& sequences, bool complementary_value, bool binomial_value,
                               double bonferroni_value)
    : StatModel(sequences, complementary_value, binomial_value, bonferroni_value),
      frequencies{0.25, 0.25, 0.25, 0.25},
      probability_x4(calc_probability_x4(frequencies)) {}

}  // namespace octamotif
