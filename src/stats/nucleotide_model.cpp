/*
 * Picks neutral or counted frequencies, then builds the x4 table from them.
 */
#include "stats/nucleotide_model.hpp"

namespace octamotif {

// Letters are counted only for an observed background; frequencies must stay declared before
// probability_x4, which reads it during construction.
NucleotideModel::NucleotideModel(const std::vector<std::string>& sequences, bool complementary_value,
                                 bool binomial_value, double bonferroni_value, Background background)
    : StatModel(sequences, complementary_value, binomial_value, bonferroni_value),
      frequencies(background == Background::neutral ? Frequencies{0.25, 0.25, 0.25, 0.25}
                                                    : calc_frequencies_ratio(sequences)),
      probability_x4(calc_probability_x4(frequencies)) {}

}  // namespace octamotif
