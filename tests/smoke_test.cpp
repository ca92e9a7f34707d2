/*
 * Checks that the lowest and highest dense indices decode to all-A and all-N motifs.
 */
#include <gtest/gtest.h>

#include "codes/conversions.hpp"

using namespace octamotif;

TEST(MotifCode, DenseIndexEnds) {
    const auto x4 = calc_code_x4();
    EXPECT_EQ(code_to_string(idx_to_code_x4(0, x4)), "AAAAAAAA");
    EXPECT_EQ(code_to_string(idx_to_code_x4(kFullCodeCount - 1, x4)), "NNNNNNNN");
}
