// The record of one found motif: its code, the number of positive sequences that contain it at
// the iteration that found it, and its score there.
#pragma once

#include <cstdint>

namespace octamotif {

struct MotifData {
    uint32_t code = 0;
    uint32_t count = 0;
    double score = 0.0;
};

}  // namespace octamotif
