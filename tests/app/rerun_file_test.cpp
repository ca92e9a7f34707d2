// rerun.json: its arguments parse back to the job's options with the absolute paths in place,
// a broken file is refused naming the file, and the command line is quoted for a shell.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli_options.hpp"
#include "app/rerun_file.hpp"

using namespace octamotif;

// Each case goes from argument list to options, to rerun_arguments, to the file's text and back
// through both parsers, and the two sets of options are then compared field by field. A new option
// needs both a case that sets it and a comparison below, or its loss on the way would go
// unnoticed.
TEST(RerunFile, ArgumentsParseBackToTheSameOptions) {
    const std::vector<std::vector<std::string>> cases = {
        {"p.fa"},
        {"p.fa", "--strands", "forward", "--score", "chi2", "--background", "neutral", "--max-evalue", "1e-3"},
        {"p.fa", "--min-score", "0.1", "--max-random-presence", "0.3", "--min-presence", "33.3", "--first-pass", "7.1"},
        {"p.fa", "--max-motifs", "0", "--keep-shifted", "--bonferroni", "--background", "markov4"},
        {"p.fa", "--control", "c.fa", "--max-control-score", "1e-3", "--cache", "x.bin", "--out", "o", "--force"},
        {"--background", "markov2", "--", "-odd name.fa"},
        {"p.fa", "--score", "fisher"},
        {"p.fa", "--score", "fisher", "--seed", "7", "--shuffle-order", "3", "--shuffle-copies", "4", "--max-evalue",
         "2"},
        {"p.fa", "--score", "fisher", "--control", "c.fa", "--min-score", "6", "--max-random-presence", "20"},
        {"--peaks", "p.bed", "--genome", "g.fa.gz"},
        {"--peaks", "p.bed", "--genome", "g.fa", "--width", "0", "--mask-lowercase"},
        {"--peaks", "p.bed", "--genome", "g.fa", "--width", "350", "--control-peaks", "c.bed", "--max-control-score",
         "2"},
        {"p.fa", "--genome", "g.fa", "--control-peaks", "c.bed", "--max-control-score", "2", "--mask-lowercase"},
        {"--peaks", "p.bed", "--genome", "g.fa", "--score", "fisher", "--control", "c.fa"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(shell_command_line(args));
        const CliOptions given = parse_cli_options(args);
        const bool peaks = !given.peaks_file.empty();
        const bool control_peaks = !given.control_peaks_file.empty();
        // JobPaths has one slot for the main input and one for the control, whichever option named
        // them. The paths differ from those in the cases and contain spaces, so arguments that
        // merely repeated the given names would fail the comparisons.
        JobPaths paths;
        paths.positive = "/data/-p 1.fa";
        // Either control option fills this slot. With "--control-peaks c.bed" control_peaks is
        // true, so the path is set here and must come back in control_peaks_file, with
        // control_file empty.
        paths.control = given.control_file.empty() && !control_peaks ? "" : "/data/c 1.fa";
        paths.cache = given.cache_file.empty() ? "" : "/data/x.bin";
        paths.genome = given.genome_file.empty() ? "" : "/data/g 1.fa";
        const std::vector<std::string> arguments = rerun_arguments(given, paths);
        const CliOptions read = parse_cli_options(parse_rerun_file(rerun_file_text(arguments), "rerun.json"));
        // The main path must return under the option it came from: a "--peaks" case expects it in
        // peaks_file and an empty positive_file, a "p.fa" case the reverse.
        EXPECT_EQ(read.positive_file, peaks ? "" : paths.positive);
        EXPECT_EQ(read.peaks_file, peaks ? paths.positive : "");
        EXPECT_EQ(read.control_file, control_peaks ? "" : paths.control);
        EXPECT_EQ(read.control_peaks_file, control_peaks ? paths.control : "");
        EXPECT_EQ(read.genome_file, paths.genome);
        EXPECT_EQ(read.width, given.width);
        EXPECT_EQ(read.mask_lowercase, given.mask_lowercase);
        EXPECT_EQ(read.cache_file, paths.cache);
        EXPECT_EQ(read.complementary, given.complementary);
        // The comparison is exact, without a tolerance, so values such as 0.1, 33.3 and 7.1 must
        // survive being written as text and read again.
        EXPECT_EQ(read.min_score, given.min_score);
        EXPECT_EQ(read.max_evalue, given.max_evalue);
        EXPECT_EQ(stop_score(read), stop_score(given));
        EXPECT_EQ(read.max_random_presence, given.max_random_presence);
        EXPECT_EQ(read.min_presence, given.min_presence);
        EXPECT_EQ(read.real_frequencies, given.real_frequencies);
        EXPECT_EQ(read.markov_order, given.markov_order);
        EXPECT_EQ(read.binomial, given.binomial);
        EXPECT_EQ(read.max_motifs, given.max_motifs);
        EXPECT_EQ(read.first_pass, given.first_pass);
        EXPECT_EQ(read.bonferroni, given.bonferroni);
        EXPECT_EQ(read.skip_shifted, given.skip_shifted);
        EXPECT_EQ(read.max_control_score, given.max_control_score);
        EXPECT_EQ(read.fisher, given.fisher);
        EXPECT_EQ(read.seed, given.seed);
        EXPECT_EQ(read.shuffle_order, given.shuffle_order);
        EXPECT_EQ(read.shuffle_copies, given.shuffle_copies);
        // One case gives "--out o" and "--force". Neither may be carried over, so these two checks
        // expect fixed values instead of those in given.
        EXPECT_EQ(read.out_dir, kDefaultOutDir) << "the folder is the rerun's to give";
        EXPECT_FALSE(read.force);
    }
}

TEST(RerunFile, BrokenFilesNameTheFile) {
    // In order: empty text, cut-off JSON, a list at the top level, no format, an argument that is
    // not a string, another format number, and no arguments.
    const std::vector<std::string> texts = {"",
                                            "{",
                                            "[]",
                                            R"({"arguments": ["p.fa"]})",
                                            R"({"format": "octamotif rerun 1", "arguments": [1]})",
                                            R"({"format": "octamotif rerun 2", "arguments": ["p.fa"]})",
                                            R"({"format": "octamotif rerun 1"})"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        try {
            parse_rerun_file(text, "/res/rerun.json");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Searching backwards from position 0 can match only at the very start, so the result
            // is 0 exactly when the message begins with this prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot rerun /res/rerun.json: ", 0), 0u) << e.what();
        }
    }
}

TEST(RerunFile, CommandLineQuotedForAShell) {
    struct Case {
        std::vector<std::string> words;
        std::string line;
    };
    // A quote inside a word closes the quoted part, is written escaped, and opens a new one:
    // it's.fa becomes 'it'\''s.fa', with the backslash doubled in the C++ literal. An empty word
    // needs '' because a shell would otherwise drop it.
    const std::vector<Case> cases = {
        {{"p.fa", "--out", "res"}, "p.fa --out res"},
        {{"my set.fa"}, "'my set.fa'"},
        {{"it's.fa"}, "'it'\\''s.fa'"},
        {{""}, "''"},
        {{"--max-evalue=1e-3", "a;b", "$HOME"}, "--max-evalue=1e-3 'a;b' '$HOME'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(shell_command_line(c.words), c.line);
    }
}
