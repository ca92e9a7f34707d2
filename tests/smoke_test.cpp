#include <gtest/gtest.h>

#include "codes/conversions.hpp"

using namespace octamotif;

TEST(MotifCode, DenseIndexEnds) {
    const auto x4 = calc_hash_x4();
    EXPECT_EQ(hash_to_string(idx_to_hash_x4(0, x4)), "AAAAAAAA");
    EXPECT_EQ(hash_to_string(idx_to_hash_x4(kFullCodeCount - 1, x4)), "NNNNNNNN");
}
