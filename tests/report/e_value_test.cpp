// E-values of -log10 p scores: the text written from the logarithm, at any exponent.
#include "report/significance_text.hpp"
#include "stats/significance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace octamotif {
namespace {

TEST(EValue, TextFromTheLogarithm) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "1.00e+00"}, {-1.30103, "5.00e-02"},   {-4000.5, "3.16e-4001"},
        {2.0, "1.00e+02"}, {-0.0000001, "1.00e+00"}, {-INFINITY, "0"},
    };
    for (const auto& [log10, text] : cases) {
        SCOPED_TRACE(log10);
        EXPECT_EQ(power_of_ten_text(log10), text);
    }
    EXPECT_NEAR(significance_of_log10_p(-log10_tested_motifs()).log10_e, 0.0, 1e-15);
    EXPECT_NEAR(log10_tested_motifs(), 8.0 * std::log10(15.0), 1e-14);
}

}  // namespace
}  // namespace octamotif
