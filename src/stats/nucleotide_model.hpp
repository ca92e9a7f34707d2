// Per-nucleotide background model: positions independent, each nucleotide with one frequency,
// taken from the set's forward strand or neutral (0.25 each, the set serving only n and L).
// Immutable after construction; no threads.
#pragma once

#include "stats/motif_probability.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

enum class Background {
    observed,  // the forward-strand nucleotide frequencies of the set
    neutral,   // 0.25 for every nucleotide
};

class NucleotideModel : public StatModel {
public:
    NucleotideModel(const std::vector<std::string>& sequences, bool complementary, bool binomial,
                    double bonferroni_term, Background background = Background::observed);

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
