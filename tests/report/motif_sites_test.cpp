// Sites and letter frequencies leave out every window that holds a letter left out of the search.
#include <gtest/gtest.h>

#include "codes/conversions.hpp"
#include "report/motif_sites.hpp"

namespace octamotif {
namespace {

TEST(LeftOutLetters, SitesNeverHoldALeftOutLetter) {
    const std::vector<std::string> texts = {"TGCATCATNTGCATCAT", "NGCATCAT", "tgcatcaNtgcatcat"};
    const auto sites = find_motif_sites(texts, {string_to_code("TGCRTCAW")}, 0, true);
    ASSERT_EQ(sites.size(), 1u);
    ASSERT_EQ(sites[0].size(), 3u);
    EXPECT_EQ(sites[0][0].sequence, 0u);
    EXPECT_EQ(sites[0][0].start, 0u);
    EXPECT_EQ(sites[0][1].start, 9u);
    EXPECT_EQ(sites[0][2].sequence, 2u);
    EXPECT_EQ(sites[0][2].start, 8u);
    const auto frequencies = letter_frequencies({"AANN", "CG"});
    EXPECT_EQ(frequencies, (std::array<double, kLetterCount>{0.5, 0.25, 0.25, 0.0}));
}

}  // namespace
}  // namespace octamotif
