// Text of p-values and E-values given as base-10 logarithms, so that values far below the
// smallest double ("1.83e-949") are written as they are, never as 0. Pure functions; no threads.
#pragma once

#include <string>

namespace octamotif {

// 10^log10_value with `digits` significant digits, "1.83e-949", for any exponent; never "0" for
// a finite logarithm. -infinity gives "0", +infinity "inf", NaN "nan".
std::string power_of_ten_text(double log10_value, int digits = 3);

}  // namespace octamotif
