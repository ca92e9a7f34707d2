// Compressed and plain input read the same: the line source over every compression (and
// standard input).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "input/text_lines.hpp"
#include "support/compressed.hpp"
#include "support/scratch.hpp"

namespace octamotif {
namespace {

using test_support::kAllCompressions;
using test_support::ScratchDir;
using test_support::suffix_of;
using test_support::write_compressed;

// What a reading of a whole input gave, in a form that the reader under test and the getline
// reference both fill.
struct Lines {
    std::vector<std::string> lines;
    // Whether the last line had no newline; stays false when there was no line at all.
    bool unterminated = false;
};

// Reads to the end, checking on the way that the line number is the count of lines given so far,
// starting from 1.
Lines read_all(TextLines& in) {
    Lines result;
    std::string line;
    while (in.next(line)) {
        result.lines.push_back(line);
        // Overwritten on each line, so the value that remains belongs to the last one.
        result.unterminated = in.last_line_unterminated();
        EXPECT_EQ(in.line_number(), result.lines.size());
    }
    return result;
}

// Lines as std::getline cuts them: the plain reference.
Lines getline_lines(const std::string& text) {
    Lines result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.lines.push_back(line);
    // Empty text has no last line, and back() on it would be undefined, so emptiness is tested
    // first.
    result.unterminated = !text.empty() && text.back() != '\n';
    return result;
}

// Lines of 200000 to 200002 characters, each of its own letter so that mixed-up parts would show,
// one that ends exactly on a piece boundary, then 50000 short ones.
std::string long_lines() {
    std::string text;
    for (int i = 0; i < 3; ++i) text += std::string(200000 + i, static_cast<char>('A' + i)) + "\n";
    text += std::string(2 * kLinePieceChars, 'D') + "\n";  // a line of whole pieces
    for (int i = 0; i < 50000; ++i) text += std::to_string(i) + "\n";
    return text;
}

TEST(TextLines, EveryCompressionGivesThePlainLines) {
    // Covers empty input, a missing last newline, carriage returns (which stay in the line), empty
    // lines, and a text of exactly one full piece without a newline, where the piece and the file
    // end together.
    const std::vector<std::string> texts = {"",     "a",      "a\n",        "a\r\nb\r\n",
                                            "\n\n", "x\n\ny", long_lines(), std::string(kLinePieceChars, 'E')};
    ScratchDir dir;
    for (size_t t = 0; t < texts.size(); ++t) {
        const Lines expected = getline_lines(texts[t]);
        for (const Compression compression : kAllCompressions) {
            const std::string name = std::to_string(t) + ".txt" + suffix_of(compression);
            SCOPED_TRACE(name);
            const std::string path = dir.file(name);
            write_compressed(path, texts[t], compression);
            TextLines in(path);
            EXPECT_EQ(in.compression(), compression);
            const Lines got = read_all(in);
            EXPECT_EQ(got.lines, expected.lines);
            // When nothing was read the flag still has its default and would prove nothing.
            if (!expected.lines.empty()) {
                EXPECT_EQ(got.unterminated, expected.unterminated);
            }
            // In pieces: none longer than the bound, and those of a line make the line.
            TextLines pieces(path);
            std::vector<std::string> joined;
            std::string piece;
            bool line_open = false;
            while (pieces.next_piece(piece)) {
                ASSERT_LE(piece.size(), kLinePieceChars);
                // A new line begins only if the piece before ended its line; otherwise this piece
                // continues the last entry.
                if (!line_open) joined.emplace_back();
                joined.back() += piece;
                line_open = !pieces.piece_ends_line();
                // The line number must stay the same over all the pieces of one line, so it equals
                // the number of lines begun.
                ASSERT_EQ(pieces.line_number(), joined.size());
            }
            // The end of the file also ends a line, even where the newline is missing.
            EXPECT_FALSE(line_open);
            EXPECT_EQ(joined, expected.lines);
        }
    }
}

TEST(TextLines, StandardInputOnlyWhenAsked) {
    ScratchDir dir;
    write_compressed(dir.file("in.bgz"), "l1\nl2\n", Compression::bgzip);
    // Keeps the process's real standard input so that it can be put back; the tests that run later
    // share it.
    const int saved = dup(0);
    const int file = open(dir.file("in.bgz").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    dup2(file, 0);
    close(file);
    // Lives outside the block so that the reader is gone before descriptor 0 is switched back,
    // while its lines remain for the check.
    Lines got;
    {
        TextLines in(kStandardInput);
        EXPECT_EQ(in.shown(), "standard input");
        got = read_all(in);
    }
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(got.lines, (std::vector<std::string>{"l1", "l2"}));
    // Otherwise "-" is a file of that name, and a missing one is named as given.
    test_support::ScopedCwd cwd(dir.path());
    // The working directory is now the scratch one, which holds no file named "-", so opening it
    // by name must fail.
    try {
        TextLines named(kStandardInput, false);
        FAIL() << "a missing file named '-' opened";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open input file: -");
    }
}

TEST(TextLines, DamagedCompressedDataIsAnError) {
    ScratchDir dir;
    std::string text;
    // 20000 records, so that half of the compressed file still holds a good deal of data before
    // the cut.
    for (int i = 0; i < 20000; ++i) text += ">s" + std::string(std::to_string(i)) + "\nACGTTGCAACGTTGCA\n";
    for (const Compression compression : {Compression::gzip, Compression::bgzip}) {
        SCOPED_TRACE(suffix_of(compression));
        const std::string path = dir.file(std::string("cut") + suffix_of(compression));
        write_compressed(path, text, compression);
        const std::string whole = dir.read(std::string("cut") + suffix_of(compression));
        test_support::write_file(path, whole.substr(0, whole.size() / 2));
        // Outside the try block: opening the cut file must succeed, and the damage shows only
        // while reading.
        TextLines in(path);
        std::string line;
        try {
            while (in.next(line)) {}
            FAIL() << "a file cut in half read to its end";
        } catch (const std::invalid_argument& e) {
            // The line number at which reading stops depends on the compression, so only the text
            // around it is checked.
            EXPECT_NE(std::string(e.what()).find("Cannot read input file: " + path + ": read error after line "),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("the compressed data is damaged or cut short"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace octamotif
