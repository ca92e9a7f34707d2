#include "stats/bernulli_stat_model.hpp"

namespace octamotif {

BernulliStatModel::BernulliStatModel(const std::vector<std::string>& sequences, bool complementary, bool binomial,
                                     double bonferroni_term)
    : StatModel(sequences, complementary, binomial, bonferroni_term),
      frequencies(calc_frequencies_ratio(sequences)),
      probability_x4(calc_probability_x4(frequencies)) {}

}  // namespace octamotif
