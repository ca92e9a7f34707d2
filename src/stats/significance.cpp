#include "stats/significance.hpp"

#include <cmath>

#include "stats/stat_model.hpp"

namespace octamotif {

namespace {

constexpr double kLn10 = 2.302585092994046;
constexpr double kSqrtPi = 1.7724538509055159;
constexpr double kTestedMotifs = 2562890625.0;  // 15^8 full motif codes
constexpr double kErfcDirectLimit = 26.0;       // beyond this erfc(z) underflows; its asymptote takes over
constexpr int kBisectionSteps = 200;            // halves the bracket down to the last bit of a double

}  // namespace

double log10_tested_motifs() { return std::log10(kTestedMotifs); }

double log10_binomial_tail(double p, int32_t windows, const std::vector<double>& log10_binomial, uint32_t k) {
    const uint32_t n = static_cast<uint32_t>(log10_binomial.size() - 1);
    if (k == 0) return 0.0;
    if (k > n) return -INFINITY;
    // A sequence holds no chance occurrence with probability q = (1 - p)^windows.
    const double ln_q = windows * std::log1p(-p);
    if (ln_q == -INFINITY) return 0.0;  // every sequence holds one: the tail up to n is certain
    const double log10_q = ln_q / kLn10;
    const double log10_present = std::log10(-std::expm1(ln_q));
    if (log10_present == -INFINITY) return -INFINITY;
    // log10 of term i: log10 C(n, i) + i log10(1 - q) + (n - i) log10 q; summed scaled by the largest.
    const auto term = [&](uint32_t i) { return log10_binomial[i] + i * log10_present + (n - i) * log10_q; };
    double largest = -INFINITY;
    for (uint32_t i = k; i <= n; ++i) largest = std::fmax(largest, term(i));
    double sum = 0.0;
    for (uint32_t i = k; i <= n; ++i) sum += std::pow(10.0, term(i) - largest);
    return largest + std::log10(sum);
}

double log10_chi2_tail(double x) {
    if (!(x > 0)) return 0.0;
    if (x == INFINITY) return -INFINITY;
    const double z = std::sqrt(x / 2.0);
    if (z < kErfcDirectLimit) return std::log10(std::erfc(z));
    // Asymptotic series erfc(z) = exp(-z^2) / (z sqrt(pi)) (1 - 1/(2z^2) + 3/(4z^4) - ...); at
    // z >= 26 the terms left out are below 1e-10 of the value.
    const double u = 1.0 / (2.0 * z * z);
    return (-z * z - std::log(z * kSqrtPi) + std::log1p(-u + 3.0 * u * u)) / kLn10;
}

double chi2_of_log10_tail(double log10_tail) {
    if (!(log10_tail < 0)) return 0.0;
    // The tail falls faster than exp(-x / 2), so x = 2 ln(10) |log10_tail| + 10 lies beyond it.
    double low = 0.0, high = 2.0 * kLn10 * -log10_tail + 10.0;
    for (int step = 0; step < kBisectionSteps && low < high; ++step) {
        const double middle = 0.5 * (low + high);
        if (middle == low || middle == high) break;
        if (log10_chi2_tail(middle) > log10_tail)
            low = middle;
        else
            high = middle;
    }
    return high;
}

bool Significance::finite() const { return std::isfinite(log10_p) && std::isfinite(log10_e); }

Significance significance_of_log10_p(double log10_p) { return Significance{log10_p, log10_p + log10_tested_motifs()}; }

Significance motif_significance(const StatModel& model, uint32_t code, uint32_t count) {
    if (!model.is_binomial()) return significance_of_log10_p(log10_chi2_tail(model.chi2_by_code(code, count)));
    return significance_of_log10_p(log10_binomial_tail(
        model.motif_probability_x4(code), model.get_avg_windows_per_sequence(), model.get_log10_binomial(), count));
}

double min_score_for_e_value(double max_e_value, bool binomial, double bonferroni_term) {
    const double log10_p = std::log10(max_e_value) - log10_tested_motifs();
    return binomial ? -log10_p + bonferroni_term : chi2_of_log10_tail(log10_p);
}

}  // namespace octamotif
