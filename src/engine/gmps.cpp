/*
 * Computes a run's throughput: 2e9 windows, 3 motifs and 2 seconds give 3.
 */
#include "engine/gmps.hpp"

namespace octamotif {

double gmps_external(double seconds, double windows, double motifs) { return windows * 1e-9 * motifs / seconds; }

}  // namespace octamotif
