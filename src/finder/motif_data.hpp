// The record of one found motif: its code, the number of positive sequences that contain it at
// the iteration that found it, and its score there (with the discriminative search, also the
// number of control sequences that contain it).
#pragma once

#include <cstdint>

namespace octamotif {

struct MotifData {
    uint32_t code = 0;
    uint32_t count = 0;
    double score = 0.0;
    uint32_t control_count = 0;
};

}  // namespace octamotif
