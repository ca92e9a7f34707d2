// BED lines: the columns each format gives (BED3, BED6, narrowPeak, BED12) and a table of
// malformed lines with the one-line message each gets.
#include <gtest/gtest.h>

#include "input/peaks.hpp"
#include "support/scratch.hpp"

namespace octamotif {
namespace {

// The line number 7 is handed in by the caller and must come back unchanged in the peak.
TEST(Peaks, ColumnsOfEachFormat) {
    struct Case {
        std::string line;
        Peak expected;
    };
    // The edges a change could break: a carriage return at the end is not part of the last column,
    // -1 in column 10 means no summit, a summit may equal the peak's length (50 in 0-50), and an
    // empty peak such as 7-7 is accepted.
    const std::vector<Case> cases = {
        {"chr1\t100\t300", {"chr1", 100, 300, '.', kNoSummit, 7}},
        {"chr1\t100\t300\r", {"chr1", 100, 300, '.', kNoSummit, 7}},
        {"chr1\t100\t300\tname", {"chr1", 100, 300, '.', kNoSummit, 7}},
        {"chr1\t100\t300\tname\t5\t-", {"chr1", 100, 300, '-', kNoSummit, 7}},
        {"chr1\t100\t300\tname\t5\t.", {"chr1", 100, 300, '.', kNoSummit, 7}},
        {"chr2\t0\t50\tp\t0\t+\t3.1\t4.2\t1.1\t17", {"chr2", 0, 50, '+', 17, 7}},
        {"chr2\t0\t50\tp\t0\t.\t3.1\t4.2\t1.1\t-1", {"chr2", 0, 50, '.', kNoSummit, 7}},
        {"chr2\t0\t50\tp\t0\t.\t3.1\t4.2\t1.1\t50", {"chr2", 0, 50, '.', 50, 7}},
        {"chr2\t7\t7", {"chr2", 7, 7, '.', kNoSummit, 7}},
        // BED12: column 10 is a block count, not a summit.
        {"chr3\t10\t90\tx\t0\t-\t10\t90\t0\t2\t5,5\t0,75", {"chr3", 10, 90, '-', kNoSummit, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Peak peak = parse_peak_line(c.line, "p.bed", 7);
        EXPECT_EQ(peak.chrom, c.expected.chrom);
        EXPECT_EQ(peak.start, c.expected.start);
        EXPECT_EQ(peak.end, c.expected.end);
        EXPECT_EQ(peak.strand, c.expected.strand);
        EXPECT_EQ(peak.summit, c.expected.summit);
        EXPECT_EQ(peak.line, 7u);
    }
}

// Whole messages are compared, so any change of wording in the parser has to be made here too.
TEST(Peaks, MalformedLinesNameFileLineAndFix) {
    struct Case {
        std::string line;
        std::string message;
    };
    // Only tabs separate columns, so the line with spaces counts as one column and gets its own
    // hint. A number must be digits throughout, which rules out -5 and 3e2. Summit 9 fails because
    // the peak 1-4 holds only 3 nucleotides.
    const std::vector<Case> cases = {
        {"chr1 100 300",
         "p.bed line 3: a BED line needs at least 3 tab-separated columns (chrom, start, end), this "
         "one has 1; separate the columns with tabs, not spaces"},
        {"chr1\t100",
         "p.bed line 3: a BED line needs at least 3 tab-separated columns (chrom, start, end), this one "
         "has 2; is it a BED file?"},
        {"\t1\t2", "p.bed line 3: the chromosome (column 1) is empty"},
        {"chr1\tx\t300", "p.bed line 3: start (column 2) 'x' is not a whole number of 0 or more"},
        {"chr1\t-5\t300", "p.bed line 3: start (column 2) '-5' is not a whole number of 0 or more"},
        {"chr1\t5\t3e2", "p.bed line 3: end (column 3) '3e2' is not a whole number of 0 or more"},
        {"chr1\t500\t400", "p.bed line 3: start 500 is after end 400; BED gives start, then end"},
        {"chr1\t1\t4\tn\t0\tplus", "p.bed line 3: strand (column 6) 'plus' is not +, - or ."},
        {"chr1\t1\t4\tn\t0\t+\t1\t1\t1\tmid",
         "p.bed line 3: summit (narrowPeak column 10) 'mid' is not a whole number "
         "of 0 or more, or -1 for none"},
        {"chr1\t1\t4\tn\t0\t+\t1\t1\t1\t9",
         "p.bed line 3: summit offset 9 lies past the peak's end (the peak holds 3 "
         "nucleotides)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parse_peak_line(c.line, "p.bed", 3);
            // Reached only if the malformed line was accepted.
            FAIL() << "parsed";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Peaks, FileSkipsCommentsTracksAndBlankLines) {
    test_support::ScratchDir dir;
    dir.write("p.bed", "track name=x\nbrowser position chr1\n# comment\n\nchr1\t1\t5\n  \nchr2\t3\t9\tn\t0\t-\n");
    const std::vector<Peak> peaks = read_peaks(dir.file("p.bed"));
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].line, 5u);
    EXPECT_EQ(peaks[1].chrom, "chr2");
    EXPECT_EQ(peaks[1].line, 7u);
    // One bad line fails the whole file; the good peak before it is not returned on its own.
    dir.write("q.bed", "chr1\t1\t5\nchr1\t9\t5\n");
    EXPECT_THROW(read_peaks(dir.file("q.bed")), std::invalid_argument);
}

}  // namespace
}  // namespace octamotif
