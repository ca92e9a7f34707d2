/*
 * Writes small FASTA texts into a scratch folder, reads them back and compares names, sequences or
 * the exact error text. Two ways of reading are covered: the classic one, without options, reports
 * a bad line by number and content, while the one given a FastaReading takes IUPAC letters and
 * compressed input and starts its errors with the path. Further tests skip the files and check how
 * sequences become numbers, lengths and flags for left-out letters. Most tests run through a table
 * of cases, and the failing ones expect std::invalid_argument.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "finder/important_motif_finder.hpp"
#include "input/fasta_reader.hpp"
#include "input/sequence_letters.hpp"
#include "report/html_report.hpp"
#include "report/meme_format.hpp"
#include "report/motif_sites.hpp"
#include "report/terminal_progress.hpp"
#include "support/brute_force.hpp"
#include "support/compressed.hpp"
#include "support/job_text.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Needed where the repeated unit is longer than one character, such as the four visible characters
// of an escaped zero byte; the std::string fill constructor repeats a single char only.
std::string repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Puts a carriage return before each line feed. A last line without a line feed stays as it is,
// and a text that already has CR-LF ends would get a second carriage return, so the input must use
// plain line feeds.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

TEST(Fasta, ReadsFilesIntoSequenceLists) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> expected;
    };
    // Together the rows fix these rules: lines of a record are joined with their case kept,
    // letters before the first header form a record of their own, a header with no letters under
    // it yields nothing, and blanks around a line do not count.
    const std::vector<Case> cases = {
        {"two records", ">s1\nACGT\nacgt\n>s2\n\n  GGCC  \n", {"ACGTacgt", "GGCC"}},
        {"no header", "ACGT\nTT\n>s\nGG\n", {"ACGTTT", "GG"}},
        {"empty records skipped", ">a\n>b\nAC\n", {"AC"}},
        {"header only", ">a\n", {}},
        {"empty file", "", {}},
        {"blank lines only", "\n \t\n\n", {}},
        {"header with spaces", ">x y\nAC\n", {"AC"}},
        {"indented header", "   >x\nAC\n>y\nGT", {"AC", "GT"}},
        {"no final newline", ">x\nAC\nGT", {"ACGT"}},
        {"tabs and form feeds trimmed", ">x\n\tAC\f\v\n", {"AC"}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        // Each row is read with both line endings and must give the same list. Both passes write
        // to the same path, so the second replaces the first.
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR-LF)" : ""));
            const std::string path = dir.file("in.fa");
            write_file(path, crlf ? with_crlf(c.content) : c.content);
            EXPECT_EQ(read_fasta(path), c.expected);
        }
    }
}

TEST(Fasta, RejectsInvalidLinesWithLineNumber) {
    struct Case {
        std::string content;
        std::string message;
    };
    // Line numbers start at 1 and include headers and blank lines, so the bad line in
    // ">s\n\nACGN\n" is number 3. The text shown is already trimmed: "  RY  " appears as RY, and
    // two blanks followed by 301 letters are reported as 301 characters. A backslash is doubled,
    // so it can't be confused with an escaped byte.
    const std::vector<Case> cases = {
        {">s\n\nACGN\n", "Invalid character in line:3:\nACGN"},
        {">s\nAC GT\n", "Invalid character in line:2:\nAC GT"},
        {"ACGT\nAC-T\n", "Invalid character in line:2:\nAC-T"},
        {">s\nACGU\n", "Invalid character in line:2:\nACGU"},
        {"  RY  \n", "Invalid character in line:1:\nRY"},
        // A carriage return inside a header line is not part of a header; it is shown escaped.
        {">a\rb\nAC\n", "Invalid character in line:1:\n>a\\x0Db"},
        // Escape sequences that would retitle or clear a terminal reach it as plain text.
        {">s\nAC\x1b]0;owned\x07\x1b[2J\\\n", "Invalid character in line:2:\nAC\\x1B]0;owned\\x07\\x1B[2J\\\\"},
        {"AC\x9b"
         "31m\xc3\xa9\n",
         "Invalid character in line:1:\nAC\\x9B31m\\xC3\\xA9"},
        // A long line is cut after 200 characters and its length given; one that cannot be a
        // sequence line is counted only up to 2^20 characters (a device without line ends).
        {">s\n" + std::string(5000, 'N') + "\n",
         "Invalid character in line:2:\n" + std::string(200, 'N') + "... (cut; 5000 characters)"},
        {"  " + std::string(300, 'A') + "N\n",
         "Invalid character in line:1:\n" + std::string(200, 'A') + "... (cut; 301 characters)"},
        {std::string(3 << 20, '\0'),
         "Invalid character in line:1:\n" + repeated("\\x00", 200) + "... (cut; more than 1048576 characters)"},
        {std::string(8192, 'A') + "-\n",
         "Invalid character in line:1:\n" + std::string(200, 'A') + "... (cut; 8193 characters)"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        // Only the start of the content goes into the trace, because one row is 3 MiB of zero
        // bytes.
        SCOPED_TRACE(c.content.substr(0, 40));
        const std::string path = dir.file("bad.fa");
        write_file(path, c.content);
        try {
            read_fasta(path);
            // Reached only if the read did not throw. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Fasta, PathCases) {
    // An empty path means no sequences and is no error, unlike a path that names a file which does
    // not exist.
    EXPECT_TRUE(read_fasta("").empty());
    ScratchDir dir;
    const std::string missing = dir.file("missing.fa");
    try {
        read_fasta(missing);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open input file: " + missing);
    }
}

TEST(Fasta, TrimTable) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // Only the ends are trimmed: the blank in "A C" stays, which is what lets the reader refuse a
    // blank between letters. A line of nothing but blanks becomes empty.
    const std::vector<Case> cases = {{"  ACGT \r", "ACGT"}, {"\t\n\r\f\v ", ""}, {"", ""}, {"A C", "A C"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(trim(c.line), c.expected);
    }
}

TEST(SequenceSet, ParseSequences) {
    const SequenceSet info = parse_sequences({"ACGT", "gg"});
    // The numbers are A 0, T 1, G 2 and C 3 in either case, so "ACGT" becomes 0, 3, 2, 1 and "gg"
    // becomes 2, 2. All sequences lie end to end in one array, and lengths is what tells where
    // each one stops.
    EXPECT_EQ(info.nucleotides, (std::vector<uint8_t>{0, 3, 2, 1, 2, 2}));
    EXPECT_EQ(info.count, 2);
    EXPECT_EQ(info.lengths, (std::vector<int32_t>{4, 2}));

    const SequenceSet empty = parse_sequences({});
    EXPECT_EQ(empty.count, 0);
    EXPECT_TRUE(empty.nucleotides.empty());
    EXPECT_TRUE(empty.lengths.empty());
}

TEST(SequenceSet, ParseChunks) {
    const std::vector<std::string> list = {"A", "TT", "GGG"};
    struct Case {
        size_t n;
        size_t first;
        int32_t count;
        std::vector<int32_t> lengths;
        std::vector<uint8_t> nucleotides;
    };
    // n is the most sequences to take and first the index to start from. With n = 5 and first = 1
    // only two of the three are left, so the count is 2. Starting right at the end, or asking for
    // none, gives an empty set and no error.
    const std::vector<Case> cases = {
        {5, 1, 2, {2, 3}, {1, 1, 2, 2, 2}},       {1, 0, 1, {1}, {0}}, {5, 3, 0, {}, {}}, {0, 0, 0, {}, {}},
        {3, 0, 3, {1, 2, 3}, {0, 1, 1, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " first " + std::to_string(c.first));
        const SequenceSet info = parse_sequences_chunk(list, c.n, c.first);
        EXPECT_EQ(info.count, c.count);
        EXPECT_EQ(info.lengths, c.lengths);
        EXPECT_EQ(info.nucleotides, c.nucleotides);
    }
}

TEST(FastaRecords, NamesAreFirstHeaderWords) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> records;
    };
    // A name starts after any blanks behind the '>' and ends at the next blank or tab. Letters
    // before the first header get an empty name, as does a bare '>', and a header without letters
    // leaves no record.
    const std::vector<Case> cases = {
        {"name with description", ">chr1:10-20 peak 7\nACGT\nac\n", {{"chr1:10-20", "ACGTac"}}},
        {"lines before a header", "ACGT\n>b\nGG\n", {{"", "ACGT"}, {"b", "GG"}}},
        {"header without sequence", ">a\n>b\nAC\n", {{"b", "AC"}}},
        {"blanks around the name", ">  x\ty\r\nAC\r\n", {{"x", "AC"}}},
        {"empty header", ">\nAC\n", {{"", "AC"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("in.fa", c.text);
        const std::vector<FastaRecord> records = read_fasta_records(dir.file("in.fa"));
        // Stops the test here on a mismatch, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].name, c.records[i].first);
            EXPECT_EQ(records[i].sequence, c.records[i].second);
        }
        std::vector<std::string> plain;
        for (const auto& r : c.records) plain.push_back(r.second);
        // Both functions must apply the same rules for joining lines and skipping records; only
        // the names may be lost.
        EXPECT_EQ(read_fasta(dir.file("in.fa")), plain) << "read_fasta gives the same sequences";
    }
}

// CR-only line ends are named as such; a single line ending in CR, or a CR inside a line of an
// LF file, reads as before.
TEST(FastaInput, CarriageReturnOnlyLineEnds) {
    // An empty message means that the read must succeed and give the listed sequences.
    struct Case {
        std::string content;
        std::string message;
        std::vector<std::string> sequences;
    };
    // What decides is whether a carriage return stands before further text in a file without any
    // line feed. "ACGTAC\r" only ends in one and is read normally, while the last row has line
    // feeds and gets the ordinary bad-character error.
    const std::vector<Case> cases = {
        {">a\rACGT\rGG\r", "its lines end in a carriage return only", {}},
        {"ACGTAC\r", "", {"ACGTAC"}},
        {"ACGT\rACGT", "its lines end in a carriage return only", {}},
        {">a\rb\nAC\n", "Invalid character in line:1:\n>a\\x0Db", {}},  // the carriage return shown escaped
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        dir.write("in.fa", c.content);
        try {
            EXPECT_EQ(read_fasta(dir.file("in.fa")), c.sequences);
            // Fails a row that was read although an error was expected.
            EXPECT_EQ(c.message, "") << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Searching for an empty message succeeds in any text, so without this check an
            // unexpected error would pass in a row that should be read.
            EXPECT_NE(c.message, "");
        }
    }
}

TEST(FastaInput, FolderIsNamedAsSuch) {
    ScratchDir dir;
    // The folder carries a FASTA ending, so the error has to come from what the path is and not
    // from its name.
    std::filesystem::create_directory(dir / "sets.fa");
    try {
        read_fasta(dir.file("sets.fa"));
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open input file: " + dir.file("sets.fa") + ": it is a directory, not a FASTA file");
    }
}

// The options mode's reading: plain, gzip and bgzip give the same records under both letter rules.
namespace {

// Mixes LF and CR-LF ends, a blank line, both letter cases, IUPAC letters and a header with
// nothing under it. The last record is a single line of 50,000 letters, so the readers also meet a
// long line.
std::string sample_fasta() {
    std::string text = ">s1 first\nACGTacgt\nNNRY\n\n>s2\r\nggccAATT\r\n>empty\n>s3\n";
    for (int i = 0; i < 5000; ++i) text += "ACGTTGCAAC";
    return text + "\n";
}

TEST(FastaReading, CompressedAndPlainGiveTheSameRecords) {
    ScratchDir dir;
    // The first reading keeps lower-case letters; the second turns them into N and counts them.
    // Both turn IUPAC letters into N.
    const std::vector<FastaReading> readings = {{{true, false}}, {{true, true}}};
    // Filled during the uncompressed pass and used by the others, so Compression::none must come
    // first in kAllCompressions; otherwise plain[r] would index an empty vector.
    std::vector<std::vector<FastaRecord>> plain;
    std::vector<UncountedLetters> plain_uncounted;
    for (const Compression compression : kAllCompressions) {
        const std::string path = dir.file(std::string("s.fa") + suffix_of(compression));
        write_compressed(path, sample_fasta(), compression);
        for (size_t r = 0; r < readings.size(); ++r) {
            SCOPED_TRACE(std::string(suffix_of(compression)) + " reading " + std::to_string(r));
            UncountedLetters uncounted;
            const std::vector<FastaRecord> records = read_fasta_records(path, readings[r], &uncounted);
            // The readings are visited in order, so the r-th entry pushed here belongs to
            // readings[r].
            if (compression == Compression::none) {
                plain.push_back(records);
                plain_uncounted.push_back(uncounted);
                continue;
            }
            ASSERT_EQ(records.size(), plain[r].size());
            for (size_t i = 0; i < records.size(); ++i) {
                EXPECT_EQ(records[i].name, plain[r][i].name);
                EXPECT_EQ(records[i].sequence, plain[r][i].sequence);
            }
            EXPECT_EQ(uncounted.iupac, plain_uncounted[r].iupac);
            EXPECT_EQ(uncounted.lower_case, plain_uncounted[r].lower_case);
        }
    }
    // s1, s2 and s3; the header "empty" has no letters and leaves no record.
    ASSERT_EQ(plain[0].size(), 3u);
    EXPECT_EQ(plain[0][0].sequence, "ACGTacgtNNNN");
    EXPECT_EQ(plain[1][0].sequence, "ACGTNNNNNNNN");
    EXPECT_EQ(plain[1][1].sequence, "NNNNAATT");
    // The four are the N, N, R and Y of s1. The eight lower-case letters counted by the second
    // reading are "acgt" in s1 and "ggcc" in s2.
    EXPECT_EQ(plain_uncounted[0].iupac, 4u);
    EXPECT_EQ(plain_uncounted[0].lower_case, 0u);
    EXPECT_EQ(plain_uncounted[1].lower_case, 8u);
    // The classic reading (plain text only) of the same file refuses the N as before.
    try {
        // Uses the uncompressed file that the loop left in the folder. NNRY is its third line,
        // after the header and one line of letters.
        read_fasta_records(dir.file("s.fa"));
        FAIL() << "N accepted by the classic reading";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid character in line:3:\nNNRY");
    }
}

TEST(FastaReading, LongLinesReadInPiecesGiveTheClassicRecords) {
    // Lines past one piece, with blanks around them and CR-LF ends: the options mode's reading,
    // which checks a line piece by piece, against the classic one, which holds whole lines.
    std::mt19937 rng(5);
    ScratchDir dir;
    for (int round = 0; round < 4; ++round) {
        std::string text;
        for (int r = 0; r < 3; ++r) {
            text += ">r" + std::to_string(r) + "\n";
            for (int l = 0; l < 2; ++l) {
                // Lengths run from three letters short of a piece to 3 * kLinePieceChars - 4, so a
                // line may fit in one piece or spread over several.
                const size_t length = kLinePieceChars - 3 + rng() % (2 * kLinePieceChars);
                // Zero to two leading blanks shift the letters against the piece boundaries, and
                // the trailing ones below can fall on either side of such a boundary.
                text += std::string(rng() % 3, ' ');
                for (size_t i = 0; i < length; ++i) text += "ACGTacgt"[rng() % 8];
                text += std::string(rng() % 3, ' ') + (rng() % 2 ? "\r\n" : "\n");
            }
        }
        dir.write("long.fa", text);
        const std::vector<FastaRecord> classic = read_fasta_records(dir.file("long.fa"));
        // This reading leaves lower case alone, as the classic one does, so the sequences can be
        // compared letter by letter.
        const std::vector<FastaRecord> pieces = read_fasta_records(dir.file("long.fa"), {{true, false}});
        ASSERT_EQ(pieces.size(), classic.size());
        for (size_t i = 0; i < classic.size(); ++i) {
            EXPECT_EQ(pieces[i].name, classic[i].name);
            EXPECT_EQ(pieces[i].sequence, classic[i].sequence);
        }
    }
}

TEST(FastaReading, OptionsModeErrorsAreOneLine) {
    struct Case {
        std::string text;
        std::string message;  // after the file name
    };
    // The letter named is the first one refused, not the first of the line: B is an IUPAC letter,
    // so "BZh" is reported at Z, and "hello" at e because h is accepted. The zero-byte row gives
    // its length, 9, since a plain literal would end at that byte.
    const std::vector<Case> cases = {
        {">a\nAC-T\n", " line 2: '-' is not a nucleotide letter (A, C, G, T or another IUPAC letter, either case)"},
        {">a\nACGU\n", " line 2: 'U' is not a nucleotide letter (A, C, G, T or another IUPAC letter, either case)"},
        {"BZh91AY&SY\n",
         " line 1: 'Z' is not a nucleotide letter (A, C, G, T or another IUPAC letter, either case); "
         "it looks bzip2-compressed: decompress it, or recompress it with gzip or bgzip"},
        {"hello\n",
         " line 1: 'e' is not a nucleotide letter (A, C, G, T or another IUPAC letter, either case); is it "
         "a FASTA file?"},
        {std::string(">a\nAC\0GT\n", 9),
         " line 2: byte 0x00 is not a nucleotide letter (A, C, G, T or another IUPAC "
         "letter, either case)"},
        // A blank at the end of one piece and letters in the next: a blank inside the line.
        {">a\n" + std::string(kLinePieceChars - 1, 'A') + " C\n",
         " line 2: ' ' is not a nucleotide letter (A, C, G, T or another IUPAC letter, either case)"},
        {">a\n" + std::string(3 * kLinePieceChars, 'A') + "U\n",
         " line 2: 'U' is not a nucleotide letter (A, C, G, T or another IUPAC letter, either case)"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write("bad.fa", c.text);
        try {
            read_fasta_records(dir.file("bad.fa"), {{true, false}});
            FAIL() << "read";
        } catch (const std::invalid_argument& e) {
            // The path comes first and the message is compared whole, so a hint added to a row
            // without one would fail too.
            EXPECT_EQ(std::string(e.what()), dir.file("bad.fa") + c.message);
        }
    }
}

}  // namespace

TEST(LeftOutLetters, SetFlagsTheLettersAndKeepsNumbersInRange) {
    const SequenceSet set = parse_sequences({"ACNT", "gR"});
    // N and R get the number 0, the same as A, so they stay valid as numbers and only left_out
    // tells them from a real A.
    EXPECT_EQ(set.nucleotides, (std::vector<uint8_t>{0, 3, 0, 1, 2, 0}));
    EXPECT_EQ(set.left_out, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1}));
    // With nothing left out the flags are an empty vector, not one of zeros, so code that reads
    // them must allow for that.
    EXPECT_TRUE(parse_sequences({"ACGT"}).left_out.empty());
    const uint8_t flags[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Windows are 8 letters wide, so 18 letters have 18 - 8 + 1 = 11 starts. The flag at index 8
    // spoils every window covering it, starts 1 to 8; start 0 ends at index 7, and starts 9 and 10
    // lie behind it.
    EXPECT_EQ(counted_windows(flags, 18), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    // No flags at all means that each window counts: 9 letters have two starts.
    EXPECT_EQ(counted_windows(nullptr, 9), (std::vector<uint8_t>{1, 1}));
    // Five letters are fewer than one window, so the result is empty and the length calculation
    // must not wrap below zero.
    EXPECT_TRUE(counted_windows(flags, 5).empty());
}
