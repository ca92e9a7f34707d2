/*
 * Computes E-values as logarithms and writes them as decimal text, so that exponents beyond the
 * range of a double can still be shown.
 */
#include "report/e_value.hpp"

#include <cmath>
#include <cstdio>

#include "codes/conversions.hpp"

namespace octamotif {

static_assert(kFullCodeCount == 2562890625u, "kLog10WordCount is log10 of this number");

// The product p x N becomes a sum of logarithms: log10 N + log10 p.
double log10_e_value(double minus_log10_p) { return kLog10WordCount - minus_log10_p; }

std::string e_value_text(double log10) {
    if (std::isnan(log10)) return "1";
    // The infinities are settled first, because log10 - decade would be NaN for them.
    if (log10 == -INFINITY) return "0";
    if (log10 == INFINITY) return "inf";
    double decade = std::floor(log10) + 0.0;  // + 0.0 turns -0 into 0
    double mantissa = std::pow(10.0, log10 - decade);
    // For log10 = -0.0001 the decade is -1 and the mantissa about 9.998; the shift gives
    // "1.00e+00".
    if (mantissa >= 9.995) {  // would print as 10.00
        mantissa /= 10.0;
        decade += 1.0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2fe%+03.0f", mantissa, decade);
    return text;
}

}  // namespace octamotif
