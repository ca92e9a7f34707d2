// Per-nucleotide background model: the forward-strand nucleotide frequencies of the set, positions
// independent. Immutable after construction; no threads.
#pragma once

#include "stats/new_probability_calc.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

class BernulliStatModel : public StatModel {
public:
    BernulliStatModel(const std::vector<std::string>& sequences, bool complementary, bool binomial,
                      double bonferroni_term);

    double motif_probability(uint32_t code) const override { return octamotif::motif_probability(code, frequencies); }
    double motif_probability_x4(uint32_t code) const override {
        return octamotif::motif_probability_x4(code, probability_x4);
    }
    const std::vector<double>* probability_x4_table() const override { return &probability_x4; }
    const Frequencies& get_frequencies() const { return frequencies; }

private:
    Frequencies frequencies;
    std::vector<double> probability_x4;
};

}  // namespace octamotif
