// The MEME-format motif file: its text for found motifs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>

#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "finder/important_motif_finder.hpp"
#include "input/fasta_reader.hpp"
#include "report/html_report.hpp"
#include "report/meme_format.hpp"
#include "report/motif_sites.hpp"
#include "report/terminal_progress.hpp"
#include "support/brute_force.hpp"
#include "support/job_text.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

// One motif is rendered twice, with and without the reverse strand, and the text is checked piece
// by piece with substring searches, so the other lines stay free to change.
TEST(MemeFormat, HeaderStrandsAndMatrix) {
    ReportedMotif motif;
    motif.rank = 2;
    motif.code = string_to_code("ACGTACGN");
    motif.score = 3;
    motif.log10_e = -3;
    // The sites are default-constructed, since the checks need just their number: four entries
    // give "nsites= 4".
    motif.sites.resize(4);
    // The rows hold counts that are printed as shares of their sum: 4 of 4 gives 1.000000, and the
    // last row's 1 of 4 gives 0.250000.
    for (size_t p = 0; p < 8; ++p) motif.letters[p] = {4, 0, 0, 0};
    motif.letters[7] = {1, 1, 1, 1};
    for (const bool both : {true, false}) {
        SCOPED_TRACE(both);
        const std::string text = meme_text({motif}, {0.3, 0.2, 0.2, 0.3}, both);
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix test.
        EXPECT_EQ(text.rfind("MEME version 4\n\nALPHABET= ACGT\n\n", 0), 0u);
        EXPECT_NE(text.find(both ? "\nstrands: + -\n" : "\nstrands: +\n"), std::string::npos);
        EXPECT_NE(text.find("Background letter frequencies\nA 0.300000 C 0.200000 G 0.200000 T 0.300000\n"),
                  std::string::npos);
        // A log10_e of -3 is printed as the plain value 10^-3, "1.00e-03"; the rank 2 follows the
        // motif name.
        EXPECT_NE(text.find("\nMOTIF ACGTACGN 2\nletter-probability matrix: alength= 4 w= 8 nsites= 4 E= 1.00e-03\n"
                            " 1.000000 0.000000 0.000000 0.000000\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(" 0.250000 0.250000 0.250000 0.250000\n"), std::string::npos);
    }
}
