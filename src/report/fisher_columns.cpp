/*
 * Formats a motif's counts and score as the texts of the results columns.
 */
#include "report/fisher_columns.hpp"

#include <cstdio>

#include "report/significance_text.hpp"
#include "stats/significance.hpp"

namespace octamotif {

namespace {

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace

// A set without sequences gives a share of 0 instead of a division by zero.
FisherColumns fisher_columns(const ReportedMotif& motif, uint32_t positive_sequences) {
    const double positive_share = positive_sequences > 0 ? static_cast<double>(motif.count) / positive_sequences : 0.0;
    const double control_share =
        motif.control_sequences > 0 ? static_cast<double>(motif.control_count) / motif.control_sequences : 0.0;
    FisherColumns c;
    c.presence = fixed(100.0 * positive_share, 1) + "%";
    c.control = fixed(100.0 * control_share, 1) + "%";
    // Uses the unrounded shares, not the printed percentages: 41 of 100 positives against 2 of 100
    // controls gives "20.50".
    c.ratio = motif.control_count == 0 ? "inf" : fixed(positive_share / control_share, 2);
    c.score = fixed(motif.score, 2);
    // The score is -log10 p, so its sign is turned back for a function that takes log10 p.
    c.e_value = power_of_ten_text(significance_of_log10_p(-motif.score).log10_e);
    return c;
}

}  // namespace octamotif
