// Throughput figure of a counting run: billions of window-motif tests per second.
#pragma once

#include <cstdint>

namespace octamotif {

// windows x 1e-9 x motifs / seconds, multiplied in that order.
double gmps_external(double seconds, double windows, double motifs);

}  // namespace octamotif
