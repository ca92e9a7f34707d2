#include "stats/ideal_stat_model.hpp"

namespace octamotif {

IdealStatModel::IdealStatModel(const std::vector<std::string>& sequences, bool complementary, bool binomial,
                               double bonferroni_term)
    : StatModel(sequences, complementary, binomial, bonferroni_term),
      frequencies{0.25, 0.25, 0.25, 0.25},
      probability_x4(calc_probability_x4(frequencies)) {}

}  // namespace octamotif
