// The figures a motif of the discriminative search shows beside its sites: presence in the
// positives and in the control, their ratio, -log10 p and E, as the texts every results file
// writes. Pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "report/motif_sites.hpp"

namespace octamotif {

// Whether the motif comes from the discriminative search (it has a control set).
inline bool has_control(const ReportedMotif& motif) { return motif.control_sequences > 0; }

struct FisherColumns {
    std::string presence;  // "41.3%"
    std::string control;   // "2.0%"
    std::string ratio;     // presence share over control share, "20.65"; "inf" without control sites
    std::string score;     // -log10 p, "50.12"
    std::string e_value;   // "1.23e-41"
};

FisherColumns fisher_columns(const ReportedMotif& motif, uint32_t positive_sequences);

}  // namespace octamotif
