/*
 * Sorts indexes rather than the p-values themselves, so that each q-value can be stored at the
 * place of its p-value.
 */
#include "motifs/q_values.hpp"

#include <algorithm>
#include <numeric>

namespace octamotif {

std::vector<double> benjamini_hochberg(const std::vector<double>& p) {
    const size_t n = p.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&p](size_t a, size_t b) { return p[a] < p[b]; });
    std::vector<double> q(n);
    double running = 1.0;
    for (size_t k = n; k-- > 0;) {
        // Going from the largest p down, the running minimum keeps q from falling as p rises: p =
        // {0.01, 0.04, 0.03} gives q = {0.03, 0.04, 0.04}, where 0.03 * 3 / 2 = 0.045 is held to
        // 0.04.
        running = std::min(running, p[order[k]] * static_cast<double>(n) / static_cast<double>(k + 1));
        q[order[k]] = running;
    }
    return q;
}

}  // namespace octamotif
