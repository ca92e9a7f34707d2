#include "report/significance_text.hpp"

#include <cmath>
#include <cstdio>

namespace octamotif {

std::string power_of_ten_text(double log10_value, int digits) {
    if (std::isnan(log10_value)) return "nan";
    if (log10_value == -INFINITY) return "0";
    if (log10_value == INFINITY) return "inf";
    if (digits < 1) digits = 1;
    double decade = std::floor(log10_value) + 0.0;  // + 0.0 turns -0 into 0
    double mantissa = std::pow(10.0, log10_value - decade);
    // A mantissa that rounds up to 10 at this precision moves to the next decade.
    if (mantissa >= 10.0 - 0.5 * std::pow(10.0, 1 - digits)) {
        mantissa /= 10.0;
        decade += 1.0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*fe%+03.0f", digits - 1, mantissa, decade);
    return text;
}

}  // namespace octamotif
