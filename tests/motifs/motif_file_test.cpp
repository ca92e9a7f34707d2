// Motif files: every format read back after writing, through every pair of formats; the format
// told by content; malformed records named by file, line and fault; the shipped collection.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "motifs/known_collection.hpp"
#include "motifs/motif_file.hpp"
#include "support/scratch.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// prefix followed by the number (a sum of a literal and a temporary trips g++ 12's -Wrestrict).
std::string label(const char* prefix, size_t n) {
    std::string text = prefix;
    text += std::to_string(n);
    return text;
}

// The round-trip test takes its source and target format from this list, so a format added here is
// tried against all the others, and against itself, in both directions.
const std::vector<MotifFormat> kFormats = {MotifFormat::meme, MotifFormat::jaspar, MotifFormat::transfac,
                                           MotifFormat::homer};

// Motifs of the given widths with random columns; some columns hold a zero.
std::vector<MotifMatrix> random_motifs(uint32_t seed, const std::vector<size_t>& widths) {
    // The seed fixes the generator's numbers, but the standard leaves the algorithm of
    // gamma_distribution to the library, so another standard library may draw other columns from
    // the same seed.
    std::mt19937 rng(seed);
    std::gamma_distribution<double> gamma(0.5, 1.0);
    std::vector<MotifMatrix> motifs;
    for (size_t w : widths) {
        MotifMatrix motif;
        // The motif is pushed at the end of the loop, so size() is still its index here: the first
        // motif becomes m1 with the name factor1.
        motif.id = label("m", motifs.size() + 1);
        motif.name = label("factor", motifs.size() + 1);
        // Motifs with and without a site count alternate: index 0 gets 0, index 1 gets 37, index 2
        // gets 0 again. The writers thus meet both a known count and a missing one.
        motif.sites = motifs.size() % 2 ? 37 : 0;
        for (size_t p = 0; p < w; ++p) {
            MatrixColumn column{};
            double total = 0;
            for (double& v : column) total += v = (rng() % 5 == 0) ? 0.0 : gamma(rng) + 1e-3;
            for (double& v : column) v /= total;
            motif.columns.push_back(column);
        }
        motifs.push_back(motif);
    }
    return motifs;
}

// Compares the widths and the letter shares, but not ids, names or site counts, which formats keep
// to different degrees. The ASSERT lines leave this helper alone, not the calling test, which goes
// on after a mismatch. Checking the sizes first keeps the indexing below within both vectors.
void expect_same_matrices(const std::vector<MotifMatrix>& a, const std::vector<MotifMatrix>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t m = 0; m < a.size(); ++m) {
        ASSERT_EQ(a[m].columns.size(), b[m].columns.size()) << "motif " << m;
        for (size_t p = 0; p < a[m].columns.size(); ++p)
            for (size_t l = 0; l < 4; ++l) EXPECT_NEAR(a[m].columns[p][l], b[m].columns[p][l], 1e-8) << m << " " << p;
    }
}

}  // namespace

TEST(MotifFile, RoundTripThroughEveryPairOfFormats) {
    const uint32_t seed = 19;
    // The widths include the awkward ones: 1 is a single column, and 4 gives a square matrix whose
    // shape does not tell rows of positions from rows of letters.
    const std::vector<MotifMatrix> motifs = random_motifs(seed, {8, 4, 13, 1, 21});
    for (const MotifFormat from : kFormats)
        for (const MotifFormat to : kFormats) {
            // The trace names the pair and the seed, since the same assertions run for sixteen
            // pairs.
            SCOPED_TRACE(format_name(from) + " -> " + format_name(to) + label(", seed ", seed));
            const std::string first = motifs_text(motifs, from);
            // Detection is asserted apart from reading: the read below is given the format, so a
            // wrong guess would not show there.
            ASSERT_EQ(detect_motif_format(first, "first"), from);
            const std::vector<MotifMatrix> middle = read_motifs(first, from, "first");
            expect_same_matrices(motifs, middle);
            const std::string second = motifs_text(middle, to);
            ASSERT_EQ(detect_motif_format(second, "second"), to);
            const std::vector<MotifMatrix> back = read_motifs(second, to, "second");
            // The second result is held against the original motifs rather than against the middle
            // ones, so the rounding of both writes together must stay within the 1e-8 of the
            // comparison.
            expect_same_matrices(motifs, back);
            // The condition looks at the target format alone, so ids are still compared when HOMER
            // is the source and another format comes second.
            if (to != MotifFormat::homer) {  // HOMER's header keeps the id only
                for (size_t m = 0; m < motifs.size(); ++m) EXPECT_EQ(back[m].id, motifs[m].id);
            }
        }
}

TEST(MotifFile, FormatToldByContent) {
    // A text, the format its content must be recognised as, and the number of motifs a reader of
    // that format must return.
    struct Case {
        const char* text;
        MotifFormat format;
        size_t motifs;
    };
    const std::vector<Case> cases = {
        {"MEME version 5\n\nALPHABET= ACGT\n\nMOTIF A1 x\nletter-probability matrix: alength= 4 w= 2 nsites= 3 "
         "E= 0\n1 0 0 0\n0 1 0 0\n",
         MotifFormat::meme, 1},
        // The full text output of a MEME run: the matrix section after other sections of the motif.
        {"********************************************************************************\n"
         "MEME - Motif discovery tool\n"
         "********************************************************************************\n"
         "MEME version 5.5.5 (Release date: Thu Sep 14 08:48:04 2023 +1000)\n\n"
         "ALPHABET= ACGT\n\n"
         "MOTIF CACGTG MEME-1\twidth =   6  sites =  20  llr = 200  p-value = 1e-10  E-value = 1.0e-010\n"
         "--------------------------------------------------------------------------------\n"
         "\tMotif CACGTG MEME-1 position-specific probability matrix\n"
         "--------------------------------------------------------------------------------\n"
         "letter-probability matrix: alength= 4 w= 2 nsites= 20 E= 1.0e-010 \n"
         "  0.000000  1.000000  0.000000  0.000000 \n"
         "  1.000000  0.000000  0.000000  0.000000 \n"
         "--------------------------------------------------------------------------------\n\n"
         "MOTIF GGAA MEME-2\twidth =   3  sites =  9\n"
         "letter-probability matrix: alength= 4 w= 3 nsites= 9 E= 2.1e-003\n"
         "  0 0 1 0\n  0 0 1 0\n  1 0 0 0\n"
         "--------------------------------------------------------------------------------\n",
         MotifFormat::meme, 2},
        {"AC MA0004.1\nXX\nID Arnt\nXX\nPO\tA\tC\tG\tT\n01\t4.0\t16.0\t0.0\t0.0\n02 19 0 1 0\nXX\n//\n",
         MotifFormat::transfac, 1},
        {">MA0004.1\tArnt\nA  [ 4 19 0 ]\nC  [ 16 0 20 ]\nG  [ 0 1 0 ]\nT  [ 0 0 0 ]\n", MotifFormat::jaspar, 1},
        {">MA0004.1 Arnt\n4 19 0\n16 0 20\n0 1 0\n0 0 0\n", MotifFormat::jaspar, 1},  // pfm with a header
        {"4 19 0\n16 0 20\n0 1 0\n0 0 0\n", MotifFormat::jaspar, 1},                  // bare pfm
        {"A 4 19 0\nC 16 0 20\nG 0 1 0\nT 0 0 0\n", MotifFormat::jaspar, 1},
        {">CACGTG\tbHLH\t6.5\n0.1 0.7 0.1 0.1\n0.9 0 0.1 0\n0 1 0 0\n>GGA\tets\t3\n0 0 1 0\n0 0 1 0\n1 0 0 0\n",
         MotifFormat::homer, 2},
        // Four positions in HOMER's form: the tabbed header tells it from a pfm of width 4.
        {">ACGT\tx\t4.0\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n", MotifFormat::homer, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The second argument stands in for the file name and gives no hint of the format: "t" has
        // no extension, so the answer has to come from the text.
        ASSERT_EQ(detect_motif_format(c.text, "t"), c.format);
        EXPECT_EQ(read_motifs(c.text, c.format, "t").size(), c.motifs);
    }
    // FASTA opens with '>' just as JASPAR and HOMER do, so the header alone must not decide; the
    // line of letters after it has to rule both out.
    EXPECT_THROW(detect_motif_format(">seq1\nACGTACGT\n", "reads.fa"), MotifFileError);
    // EXPECT_THROW cannot look at the message, hence the try block. FAIL() marks the case where
    // nothing was thrown, and the text must begin with the name that was passed in.
    try {
        detect_motif_format("hello\n", "notes.txt");
        FAIL();
    } catch (const MotifFileError& e) {
        EXPECT_STREQ(e.what(),
                     "notes.txt: not a motif file in a format octamotif reads (MEME, TRANSFAC, JASPAR, HOMER)");
    }
}

TEST(MotifFile, CountsAndFrequenciesGiveTheSameMatrix) {
    // The columns sum to 10 and 4, and each is divided by its own sum: 2, 6, 0, 2 becomes .2, .6,
    // 0, .2, and 0, 1, 0, 3 becomes 0, .25, 0, .75, the frequencies of the second text.
    const auto counts = read_motifs("A [ 2 0 ]\nC [ 6 1 ]\nG [ 0 0 ]\nT [ 2 3 ]\n", MotifFormat::jaspar, "c");
    const auto frequencies =
        read_motifs("A [ .2 0 ]\nC [ .6 .25 ]\nG [ 0 0 ]\nT [ .2 .75 ]\n", MotifFormat::jaspar, "f");
    expect_same_matrices(counts, frequencies);
    // The first column's sum of 10 is reported as the number of sites, although the second column
    // sums to 4. Columns that already sum to 1 are not taken for counts, and the number of sites
    // stays 0.
    EXPECT_EQ(counts[0].sites, 10);
    EXPECT_EQ(frequencies[0].sites, 0);
}

TEST(MotifFile, MalformedRecordsNameFileLineAndFault) {
    struct Case {
        const char* text;
        MotifFormat format;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"MEME version 4\n\nMOTIF a\nletter-probability matrix: alength= 4 w= 2\n0.5 0.5 0 0\n0.5 0.5\n",
         MotifFormat::meme, "bad.txt:6: motif a: matrix row has 2 values, expected 4 (A C G T)"},
        {"MEME version 4\n\nMOTIF a\nletter-probability matrix: alength= 4 w= 3\n1 0 0 0\n0 1 0 0\n\nMOTIF b\n",
         MotifFormat::meme, "bad.txt:8: motif a: expected a matrix row of 4 numbers, got 'MOTIF b'"},
        {"MEME version 4\n\nMOTIF a\n\nMOTIF b\nletter-probability matrix: w= 1\n1 0 0 0\n", MotifFormat::meme,
         "bad.txt:3: motif a has no letter-probability matrix"},
        {"MEME version 4\nALPHABET= ACDEFGHIKLMNPQRSTVWY\n", MotifFormat::meme,
         "bad.txt:2: alphabet 'ACDEFGHIKLMNPQRSTVWY' is not DNA; only ACGT motifs can be read"},
        {"MEME version 4\nMOTIF a\nletter-probability matrix: w= 1\n1 x 0 0\n", MotifFormat::meme,
         "bad.txt:4: 'x' is not a number"},
        {"MEME version 4\nMOTIF a\nletter-probability matrix: w= 1\n0 0 0 0\n", MotifFormat::meme,
         "bad.txt:4: the column's four values sum to 0"},
        // A width far beyond any size the file could hold (it once overflowed the row count).
        {"MEME version 4\nMOTIF a\nletter-probability matrix: w= 6e96\n1 0 0 0\n", MotifFormat::meme,
         "bad.txt:4: motif a: 1 matrix rows, w= says 6e+96"},
        {"AC M1\nP0 A C G T\n01 1 2 3\n//\n", MotifFormat::transfac, "bad.txt:3: matrix row has 3 values, expected 4"},
        {"AC M1\nID x\nXX\n//\n", MotifFormat::transfac, "bad.txt:4: record M1 has no matrix (no P0 line)"},
        {"XX\nP0 A C G T\n01 1 2 3 4\n//\n", MotifFormat::transfac,
         "bad.txt:1: record has neither an AC nor an ID line"},
        {"AC M1\nP0 A C G U\n01 1 2 3 4\n//\n", MotifFormat::transfac,
         "bad.txt:2: P0 line 'P0 A C G U' does not name the letters A, C, G and T"},
        {"AC M1\nP0 A C G T\n01 1 2 -3 4\n//\n", MotifFormat::transfac, "bad.txt:3: '-3' is negative"},
        {">m1 x\nA [ 1 2 ]\nC [ 1 2 ]\nG [ 1 ]\nT [ 1 2 ]\n", MotifFormat::jaspar,
         "bad.txt:4: matrix m1: row G has 1 values, row A 2"},
        {">m1 x\nA [ 1 2 ]\nC [ 1 2 ]\nT [ 1 2 ]\n>m2\n", MotifFormat::jaspar,
         "bad.txt:5: matrix m1 has 3 rows, expected 4 (A, C, G, T)"},
        {">m1 x\nA [ 1 2 ]\nA [ 1 2 ]\n", MotifFormat::jaspar, "bad.txt:3: a second row for A"},
        {">m1 x\nA [ 1 2\n", MotifFormat::jaspar, "bad.txt:2: '[' without its closing ']'"},
        {">m1 x\nU [ 1 2 ]\n", MotifFormat::jaspar,
         "bad.txt:2: row starts with 'U [ 1 2 ]', expected A, C, G or T or a number"},
        {">ACG\tm1\t3\n1 0 0 0\n0 1 0\n", MotifFormat::homer,
         "bad.txt:3: motif m1: row has 3 values, expected 4 (A C G T)"},
        {">ACG\tm1\t3\n>CC\tm2\t1\n0 1 0 0\n", MotifFormat::homer, "bad.txt:1: motif m1 has no rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            read_motifs(c.text, c.format, "bad.txt");
            ADD_FAILURE() << "no error";
        } catch (const MotifFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(MotifFile, UnreadableAndEmptyFiles) {
    ScratchDir dir;
    // A valid header without any MOTIF: the format can be recognised, and the fault is that the
    // list of motifs is empty. The message therefore carries the path but no line number.
    dir.write("empty.meme", "MEME version 4\n\nALPHABET= ACGT\n");
    try {
        read_motif_file(dir.file("empty.meme"));
        FAIL();
    } catch (const MotifFileError& e) {
        EXPECT_EQ(std::string(e.what()), dir.file("empty.meme") + ": holds no motif");
    }
    // This file was never written. The end of the expected message is the system's own text for a
    // missing file, so it depends on the platform's wording.
    try {
        read_motif_file(dir.file("missing.meme"));
        FAIL();
    } catch (const MotifFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot read motif file " + dir.file("missing.meme") + ": No such file or directory");
    }
}

TEST(MotifFile, ShippedCollection) {
    const std::vector<MotifMatrix> all = load_known_motifs(parse_known_source("jaspar"));
    // The six counts below add up to this total (879 + 805 + 286 + 178 + 103 + 94 = 2345), so each
    // motif belongs to exactly one taxon. When the collection changes, both the total and the
    // counts need updating.
    EXPECT_EQ(all.size(), 2345u);
    struct Case {
        const char* taxon;
        size_t count;
    };
    for (const Case& c : std::vector<Case>{{"vertebrates", 879},
                                           {"plants", 805},
                                           {"insects", 286},
                                           {"fungi", 178},
                                           {"nematodes", 103},
                                           {"urochordates", 94}}) {
        SCOPED_TRACE(c.taxon);
        const auto part = load_known_motifs(parse_known_source(std::string("jaspar:") + c.taxon));
        EXPECT_EQ(part.size(), c.count);
        // A right count could still hide motifs of another taxon, so the label of each motif is
        // checked too.
        for (const MotifMatrix& m : part) EXPECT_EQ(m.taxon, c.taxon);
    }
    // A taxon named twice is loaded once: the result is 281 motifs, not 459.
    EXPECT_EQ(load_known_motifs(parse_known_source("jaspar:fungi,nematodes,fungi")).size(), 178u + 103u);
    // Taxa in file-name order: the fungi file comes first.
    EXPECT_EQ(all.front().id, "MA0271.1");
    EXPECT_EQ(all.front().name, "ARG80");
    EXPECT_EQ(all.front().columns.size(), 6u);
    // In order: no taxon after the colon, an unknown taxon, an empty name after the last comma,
    // and no source at all. They are refused while the source is parsed, before anything is
    // loaded, and with invalid_argument rather than MotifFileError.
    for (const char* bad : {"jaspar:", "jaspar:mammals", "jaspar:plants,", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_known_source(bad), std::invalid_argument);
    }
}

// Found by fuzzing: a count of -0 was printed as "-0", which no reader takes for a HOMER row.
TEST(MotifFile, NegativeZeroCount) {
    // The reader takes -0 but refuses -3 as negative, which fits floating-point rules: -0.0 < 0 is
    // false, while the sign survives and can be printed.
    const auto motifs = read_motifs("A [ 1 -0 ]\nC [ 0 1 ]\nG [ 0 0 ]\nT [ 0 0 ]\n", MotifFormat::jaspar, "z");
    const std::string homer = motifs_text(motifs, MotifFormat::homer);
    // The search covers the whole text, so a number printed with a negative exponent, or an id
    // with a dash, would fail it as well. Test data added here must avoid both.
    EXPECT_EQ(homer.find('-'), std::string::npos) << homer;
    EXPECT_EQ(detect_motif_format(homer, "z"), MotifFormat::homer);
}
