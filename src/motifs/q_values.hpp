// q-values of a family of p-values by the Benjamini-Hochberg step-up rule. No threads.
#pragma once

#include <vector>

namespace octamotif {

// q_i = min over the p-values p_j >= p_i of p_j * n / rank(p_j), capped at 1; same order as p.
std::vector<double> benjamini_hochberg(const std::vector<double>& p);

}  // namespace octamotif
