// E-values of -log10 p scores: the text written from the logarithm, at any exponent.
#include "report/e_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace octamotif {
namespace {

TEST(EValue, TextFromTheLogarithm) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "1.00e+00"}, {-1.30103, "5.00e-02"}, {-4000.5, "3.16e-4001"}, {2.0, "1.00e+02"},
        {-0.0000001, "1.00e+00"}, {-INFINITY, "0"},
    };
    for (const auto& [log10, text] : cases) {
        SCOPED_TRACE(log10);
        EXPECT_EQ(e_value_text(log10), text);
    }
    EXPECT_DOUBLE_EQ(log10_e_value(kLog10WordCount), 0.0);
    EXPECT_NEAR(kLog10WordCount, 8.0 * std::log10(15.0), 1e-14);
}

}  // namespace
}  // namespace octamotif
