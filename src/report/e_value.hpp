// E-values of the scores that are -log10 of a p-value: E = p x 15^8, the expected number of the
// 15^8 words of 8 IUPAC positions that would score as well by chance. Worked out and written
// from the logarithm, so an E far below the smallest double is still shown. Pure functions.
#pragma once

#include <string>

namespace octamotif {

// log10 of the number of words of 8 IUPAC positions, 15^8 (kFullCodeCount).
inline constexpr double kLog10WordCount = 9.408730072445451;

// log10 E of a word whose score is -log10 p.
double log10_e_value(double minus_log10_p);
// 10^log10 written with three significant digits ("1.23e-405"); "0" for -infinity.
std::string e_value_text(double log10);

}  // namespace octamotif
