// Neutral background model: every nucleotide has frequency 0.25; the sequence set serves only
// n and L. Immutable after construction; no threads.
#pragma once

#include "stats/new_probability_calc.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

class IdealStatModel : public StatModel {
public:
    IdealStatModel(const std::vector<std::string>& sequences, bool complementary, bool binomial,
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
