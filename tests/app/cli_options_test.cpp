// The command-line options: parsing, messages, and the init.ini settings they stand for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "app/cli_options.hpp"
#include "base/folder_lock.hpp"
#include "base/run_parallel.hpp"
#include "candidates/cache_plan.hpp"
#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "motifs/motif_file.hpp"
#include "support/job_text.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

// Each row pairs one command line with fragments that the UsageError text must contain. The
// fragments are searched for one by one, so the wording between them and their order are free,
// while changing an option name, a quoted value or a range phrase in the parser's messages breaks
// the rows that quote it.
TEST(CliOptions, BadCommandLinesNameOptionValueAndWhatIsAllowed) {
    struct Case {
        std::vector<std::string> args;
        // Each entry is a plain substring, not a pattern. Quotes around a value are part of the
        // fragment: '0' must appear quoted, so a 0 inside a number such as 100 does not satisfy
        // it.
        std::vector<std::string> message_parts;
    };
    // Some rows also fix which fault is reported. A value of 0 for --max-control-score without
    // --control must be refused for the value, not for the absent partner, and -3 after
    // --min-score must be taken as that option's value rather than as another option. A new row
    // should hold one fault, or else it depends on the order of the parser's checks.
    const std::vector<Case> cases = {
        {{"--frobnicate", "a.fa"}, {"unknown option '--frobnicate'"}},
        {{"a.fa", "--strands", "sideways"}, {"--strands", "'sideways'", "both or forward"}},
        {{"a.fa", "--strands=reverse"}, {"--strands", "'reverse'", "both or forward"}},
        {{"a.fa", "--min-score", "ten"}, {"--min-score", "'ten'", "a number above 0"}},
        {{"a.fa", "--min-score", "-3"}, {"--min-score", "'-3'", "above 0"}},
        {{"a.fa", "--min-score", "nan"}, {"--min-score", "'nan'"}},
        {{"a.fa", "--min-score", "5x"}, {"--min-score", "'5x'"}},
        {{"a.fa", "--max-random-presence", "0"}, {"--max-random-presence", "'0'", "above 0 and at most 100"}},
        {{"a.fa", "--max-random-presence", "101"}, {"--max-random-presence", "'101'"}},
        {{"a.fa", "--min-presence", "-1"}, {"--min-presence", "'-1'", "from 0 to 100"}},
        {{"a.fa", "--background", "markov5"},
         {"--background", "'markov5'", "neutral, nucleotide or markov1 to markov4"}},
        {{"a.fa", "--background", "markov0"}, {"--background", "'markov0'"}},
        {{"a.fa", "--score", "t"}, {"--score", "'t'", "binomial, chi2 or fisher"}},
        {{"a.fa", "--score", "fisher", "--control", "c.fa", "--max-control-score", "5"},
         {"--max-control-score does not go with --score fisher"}},
        {{"a.fa", "--score", "fisher", "--bonferroni"}, {"--bonferroni does not go with --score fisher"}},
        {{"a.fa", "--score", "fisher", "--control", "c.fa", "--seed", "3"},
         {"with --control FILE nothing is shuffled"}},
        {{"a.fa", "--seed", "3"}, {"shuffled control of --score fisher"}},
        {{"a.fa", "--score", "fisher", "--shuffle-order", "4"}, {"--shuffle-order", "'4'", "1, 2 or 3"}},
        {{"a.fa", "--score", "fisher", "--shuffle-copies", "0"}, {"--shuffle-copies", "'0'", "from 1 to 100"}},
        {{"a.fa", "--threads", "0"}, {"--threads", "'0'", "from 1 to 1024"}},
        {{"a.fa", "--threads", "2x"}, {"--threads", "'2x'", "from 1 to 1024"}},
        {{"a.fa", "--threads", "1025"}, {"--threads", "'1025'"}},
        {{"a.fa", "--score", "fisher", "--seed", "-1"}, {"--seed", "'-1'"}},
        {{"a.fa", "--max-motifs", "-1"}, {"--max-motifs", "'-1'", "0 for no limit"}},
        {{"a.fa", "--max-motifs", "2.5"}, {"--max-motifs", "'2.5'"}},
        {{"a.fa", "--first-pass", "100.5"}, {"--first-pass", "'100.5'"}},
        {{"a.fa", "--max-control-score", "0"}, {"--max-control-score", "'0'", "above 0"}},
        {{"a.fa", "--out", ""}, {"--out", "''", "a directory name"}},
        {{"a.fa", "--min-score"}, {"--min-score needs a value"}},
        {{"a.fa", "--bonferroni=1"}, {"--bonferroni takes no value"}},
        {{}, {"no POSITIVE.fa"}},
        {{"--no-progress"}, {"no POSITIVE.fa"}},
        {{"a.fa", "b.fa"}, {"'b.fa'"}},
        {{"a.fa", "--control", "c.fa"}, {"--control needs --max-control-score"}},
        {{"a.fa", "--max-evalue", "0"}, {"--max-evalue", "'0'", "a number above 0"}},
        {{"a.fa", "--max-evalue", "inf"}, {"--max-evalue", "'inf'"}},
        {{"a.fa", "--min-score", "5", "--max-evalue", "1"}, {"--min-score and --max-evalue", "give one of them"}},
        {{"--rerun", "out", "--max-motifs", "3"}, {"--rerun takes its options from", "--max-motifs"}},
        {{"--rerun", "out", "a.fa"}, {"--rerun takes its input from", "'a.fa'"}},
        {{"--rerun", ""}, {"--rerun", "''", "an output folder"}},
        {{"a.fa", "--max-control-score", "5"}, {"--max-control-score needs --control"}},
    };
    // A row that fails records its failure and the loop goes on, so one run shows all rows whose
    // message or acceptance is wrong.
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        // The rows have no names, so the joined command line is what identifies the failing one;
        // for the row without arguments it is empty.
        SCOPED_TRACE(joined);
        // Only UsageError counts as a refusal. An exception of another type is not caught here and
        // ends the test at that row, leaving the later rows unchecked.
        try {
            parse_cli_options(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            for (const std::string& part : c.message_parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

// Two parses are held side by side: one with nothing but the input file, and one that sets many
// options, some as "--name value" and one as "--name=value". Its closing "--" ends the options,
// which is why "-odd.fa" is taken as the input file and not refused as an unknown option.
TEST(CliOptions, DefaultsAndValues) {
    const CliOptions defaults = parse_cli_options({"in.fa"});
    EXPECT_EQ(defaults.positive_file, "in.fa");
    EXPECT_TRUE(defaults.complementary);
    // Zero stands for an option that was not given. A given score has to be above 0, so the two
    // cannot be confused.
    EXPECT_EQ(defaults.min_score, 0.0) << "no --min-score: the stop is the E-value's";
    EXPECT_EQ(defaults.max_evalue, 0.05);
    // The stop is the -log10 p at which p x 15^8 equals the E-value limit: 8 log10(15) = 9.4087,
    // and -log10(0.05) adds 1.3010, giving about 10.7098. The tolerance leaves room for rounding
    // in the logarithms.
    EXPECT_NEAR(stop_score(defaults), 8 * std::log10(15.0) - std::log10(0.05), 1e-12);
    EXPECT_EQ(defaults.arguments, std::vector<std::string>{"in.fa"});
    // Presence limits are held here as percentages, as typed; they become fractions only in the
    // run parameters.
    EXPECT_EQ(defaults.max_random_presence, 30.0);
    // The background is spread over two fields: the default has real_frequencies on with order 0,
    // neutral switches the flag off, and markov3 sets the order to 3.
    EXPECT_TRUE(defaults.real_frequencies);
    EXPECT_EQ(defaults.markov_order, 0);
    EXPECT_TRUE(defaults.binomial);
    EXPECT_EQ(defaults.max_motifs, 10);
    EXPECT_TRUE(defaults.skip_shifted);
    EXPECT_FALSE(defaults.bonferroni);
    EXPECT_EQ(defaults.out_dir, "octamotif_out");
    EXPECT_TRUE(defaults.progress);

    // clang-format off
    const CliOptions set = parse_cli_options({"--strands", "forward", "--min-score=12.5", "--background", "markov3",
                                              "--score", "chi2", "--max-motifs", "0", "--first-pass", "40",
                                              "--bonferroni", "--keep-shifted", "--control", "c.fa",
                                              "--max-control-score", "7", "--cache", "cands.bin", "--out", "res",
                                              "--force", "--no-progress", "--", "-odd.fa"});
    // clang-format on
    EXPECT_EQ(set.positive_file, "-odd.fa");
    EXPECT_FALSE(set.complementary);
    EXPECT_EQ(set.min_score, 12.5);
    EXPECT_EQ(set.markov_order, 3);
    EXPECT_FALSE(set.binomial);
    // Zero is a legal value here and means no limit, unlike --threads, where a typed 0 is refused.
    EXPECT_EQ(set.max_motifs, 0);
    EXPECT_EQ(set.first_pass, 40.0);
    EXPECT_TRUE(set.bonferroni);
    EXPECT_FALSE(set.skip_shifted);
    EXPECT_EQ(set.control_file, "c.fa");
    EXPECT_EQ(set.max_control_score, 7.0);
    EXPECT_EQ(set.cache_file, "cands.bin");
    EXPECT_EQ(set.out_dir, "res");
    EXPECT_TRUE(set.force);
    EXPECT_FALSE(set.progress);
    EXPECT_EQ(parse_cli_options({"--background", "neutral", "x.fa"}).real_frequencies, false);
    EXPECT_EQ(parse_cli_options({"x.fa", "--max-evalue", "1e-3"}).max_evalue, 1e-3);
    // Zero can only mean that the option is absent, because the command line accepts 1 to 1024.
    EXPECT_EQ(defaults.threads, 0u) << "no --threads: a worker per core the process may run on";
    EXPECT_EQ(parse_cli_options({"x.fa", "--threads", "3"}).threads, 3u);
    // A rerun refuses options that would change the search, such as --max-motifs, but has to go on
    // accepting those that concern only how it is carried out.
    const CliOptions rerun = parse_cli_options({"--rerun", "res", "--no-progress", "--threads", "2"});
    EXPECT_EQ(rerun.mode, CliOptions::Mode::rerun);
    EXPECT_EQ(rerun.rerun_dir, "res");
    EXPECT_FALSE(rerun.progress);
    EXPECT_EQ(rerun.threads, 2u) << "the workers are the caller's to choose on a rerun too";
    EXPECT_EQ(parse_cli_options({"x.fa", "--version"}).mode, CliOptions::Mode::version);
    // "--bad" alone would be a usage error, so the request for help has to be honoured before
    // unknown options are reported.
    EXPECT_EQ(parse_cli_options({"--bad", "-h"}).mode, CliOptions::Mode::help) << "help answers whatever else is given";
}

// Each command line goes two ways to RunParams: directly from the settings, and through the text
// of init.ini. The two results must agree, so a setting lost or rounded in the file shows up as a
// difference.
TEST(CliOptions, InitIniReadsBackToTheSameRunParameters) {
    // Percentages such as 0.3 or 33.3 do not survive a trip through fractions; the file holds
    // them as given, and the reader turns them into exactly the fractions of the job.
    const std::vector<std::vector<std::string>> cases = {
        {"p.fa"},
        {"p.fa", "--strands", "forward", "--score", "chi2", "--background", "neutral"},
        {"p.fa", "--min-score", "0.1", "--max-random-presence", "0.3", "--min-presence", "33.3", "--first-pass", "7.1"},
        {"p.fa", "--max-motifs", "0", "--keep-shifted", "--bonferroni", "--background", "markov4"},
        {"p.fa", "--control", "c.fa", "--max-control-score", "1e-3", "--min-score", "123456.789"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size() > 1 ? args[1] + " " + args.back() : "defaults");
        const CliOptions options = parse_cli_options(args);
        // An absent control file has to stay an empty string; giving it a path would turn a run
        // without a control into one with it.
        const std::string control = options.control_file.empty() ? "" : "/data/c.fa";
        const IniSettings settings = ini_settings(options, "/data/p.fa", control);
        // The expected values come from to_run_params and not from literals, so this test checks
        // the file's round trip and not whether the conversion itself is right.
        const RunParams expected = to_run_params(settings);
        ScratchDir dir;
        dir.write("init.ini", write_init_ini(settings));
        const RunParams read = read_init_ini(dir.file("init.ini"));
        // The fields are compared one by one, so a field added to RunParams is not covered until
        // it gets a line of its own.
        EXPECT_EQ(read.complementary, expected.complementary);
        // The comparison of doubles is exact on purpose: writing 123456.789 with six significant
        // digits would read back as 123457 and fail here.
        EXPECT_EQ(read.min_score, expected.min_score);
        EXPECT_EQ(read.max_random_presence, expected.max_random_presence);
        EXPECT_EQ(read.min_presence, expected.min_presence);
        EXPECT_EQ(read.positive_file, expected.positive_file);
        EXPECT_EQ(read.real_frequencies, expected.real_frequencies);
        EXPECT_EQ(read.binomial, expected.binomial);
        EXPECT_EQ(read.max_results, expected.max_results);
        EXPECT_EQ(read.markov_order, expected.markov_order);
        EXPECT_EQ(read.min_remaining, expected.min_remaining);
        EXPECT_EQ(read.contrast_file, expected.contrast_file);
        EXPECT_EQ(read.max_contrast_score, expected.max_contrast_score);
        EXPECT_EQ(read.bonferroni, expected.bonferroni);
        EXPECT_EQ(read.skip_shifted, expected.skip_shifted);
    }
    // A path with a space is refused with an exception instead of being written to the file.
    EXPECT_THROW(write_init_ini(ini_settings(parse_cli_options({"p.fa"}), "/my data/p.fa", "")), std::invalid_argument);
}

TEST(CliOptions, FisherDefaultsAndTheJobFileThatReproducesThem) {
    const CliOptions fisher = parse_cli_options({"in.fa", "--score", "fisher"});
    EXPECT_TRUE(fisher.fisher);
    // A presence is at most 100 percent, so a cap of 100 excludes nothing; the other scores start
    // from 30.
    EXPECT_DOUBLE_EQ(fisher.max_random_presence, 100.0);  // the background cap is off
    EXPECT_EQ(fisher.min_score, 0.0) << "no --min-score: the stop is the E-value's, as in the other scores";
    // The stop on -log10 p of each E-value limit; --min-score gives it directly.
    const std::vector<std::pair<std::vector<std::string>, double>> stops = {
        {{"in.fa", "--score", "fisher"}, 8 * std::log10(15.0) + std::log10(20.0)},  // E = 0.05
        {{"in.fa", "--score", "fisher", "--max-evalue", "1e-3"}, 8 * std::log10(15.0) + 3.0},
        {{"in.fa", "--score", "fisher", "--max-evalue", "10"}, 8 * std::log10(15.0) - 1.0},
        {{"in.fa", "--score", "fisher", "--min-score", "4"}, 4.0},
    };
    // With 8 log10(15) = 9.4087, the limit 1e-3 gives 12.4087 and the limit 10 gives 8.4087: a
    // looser limit lowers the stop. The --min-score of 4 comes back unchanged, with no 15^8 term
    // added.
    for (const auto& [args, score] : stops) {
        SCOPED_TRACE(args.back());
        EXPECT_NEAR(stop_score(parse_cli_options(args)), score, 1e-12);
    }
    // The two ways of setting the stop exclude each other under this score as well.
    EXPECT_THROW(parse_cli_options({"in.fa", "--score", "fisher", "--min-score", "4", "--max-evalue", "1"}),
                 UsageError);
    EXPECT_EQ(fisher.seed, 1985u);
    EXPECT_EQ(fisher.shuffle_order, 2);
    EXPECT_EQ(fisher.shuffle_copies, 1);
    const CliOptions given =
        parse_cli_options({"in.fa", "--score", "fisher", "--min-score=4", "--max-random-presence", "20", "--seed",
                           "18446744073709551615", "--shuffle-order", "3", "--shuffle-copies", "2"});
    EXPECT_DOUBLE_EQ(given.min_score, 4.0);
    EXPECT_DOUBLE_EQ(given.max_random_presence, 20.0);
    // This is 2^64 - 1, the largest 64-bit unsigned value. Parsing it as a signed number would
    // overflow, and passing it through a double would round it to 2^64, so the seed needs an
    // unsigned integer parse.
    EXPECT_EQ(given.seed, 18446744073709551615u);
    const DiscriminativeParams d = discriminative_params(given);
    // No control file is given here, so the mode follows from --score fisher alone, and the
    // shuffle settings have to reach the parameters unchanged.
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.shuffle_order, 3);
    EXPECT_EQ(d.shuffle_copies, 2);
    // A control file needs no maximum score in this mode.
    EXPECT_EQ(parse_cli_options({"in.fa", "--score", "fisher", "--control", "c.fa"}).control_file, "c.fa");
}
