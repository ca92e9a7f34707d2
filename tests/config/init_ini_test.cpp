/*
 * Checks how the 18-line init.ini and the JSON job file become settings, and which values
 * check_run_params refuses. The ini tests start from one good set of lines, change a line or the
 * layout, and pass the joined text through a helper that writes it to a scratch directory and
 * reads it back with stdout captured. Whole records are compared through their printed block, so a
 * difference shows only if the block prints it. The job file tests write one JSON text and give it
 * to two parsers, which read different keys and so can fail independently.
 */
#include <gtest/gtest.h>
#include <filesystem>

#include <limits>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "config/job_file.hpp"
#include "input/fasta_reader.hpp"
#include "support/job_text.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// The 18 lines of a typical init.ini, each with a trailing comment.
std::vector<std::string> sample_lines() {
    return {"0 strands", "12.5 score",  "30",   "2.5", "positive.fa extra words",
            "1",         "0",           "25",   "2",   "1 ignored",
            "40",        "contrast.fa", "7.25", "99",  "1",
            "out.txt",   "0",           "1"};
}

// The ending follows the last line too, so the joined text normally closes with a line break.
std::string join(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

// Reads the text as init.ini and returns the record together with what was printed.
RunParams read_text(const ScratchDir& dir, const std::string& text, std::string* printed = nullptr) {
    const std::string path = dir.file("init.ini");
    write_file(path, text);
    testing::internal::CaptureStdout();
    RunParams params;
    try {
        params = read_init_ini(path);
    } catch (...) {
        // GoogleTest allows one stdout capture at a time. Without ending it here, the next capture
        // after an expected exception would abort the test program.
        testing::internal::GetCapturedStdout();
        throw;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // The printed text is dropped when the caller passes no string for it.
    if (printed) *printed = out;
    return params;
}

// Turns a record into its printed form, which serves as a comparison of many fields at once. It
// starts a capture of its own, so it must not be called while another is open. An argument such as
// read_text has finished its capture by then.
std::string block_of(const RunParams& params) {
    testing::internal::CaptureStdout();
    print_run_params(params);
    return testing::internal::GetCapturedStdout();
}

// The block comparison alone would still pass if a default changed on both sides, so a few
// defaults are also checked against fixed values.
void expect_defaults(const RunParams& p) {
    EXPECT_EQ(block_of(p), block_of(RunParams{}));
    EXPECT_TRUE(p.complementary);
    EXPECT_EQ(p.min_score, 100.0);
    EXPECT_EQ(p.max_random_presence, 0.3);
    EXPECT_EQ(p.max_results, 10000000);
    EXPECT_TRUE(p.positive_file.empty());
}

}  // namespace

TEST(IniFile, DefaultBlockText) { EXPECT_EQ(block_of(RunParams{}), kDefaultBlock); }

TEST(IniFile, SampleFileAndItsBlock) {
    ScratchDir dir;
    std::string printed;
    const RunParams p = read_text(dir, join(sample_lines()), &printed);
    // A file with enough lines is read without a message.
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(p.complementary);
    EXPECT_EQ(p.min_score, 12.5);
    // Percentages are stored as fractions, so 30 in the file becomes 0.3. The product may differ
    // from the literal in its last bits, hence the comparison with a tolerance of a few units in
    // the last place.
    EXPECT_DOUBLE_EQ(p.max_random_presence, 0.3);
    EXPECT_DOUBLE_EQ(p.min_presence, 0.025);
    EXPECT_EQ(p.positive_file, "positive.fa");
    EXPECT_TRUE(p.real_frequencies);
    EXPECT_FALSE(p.binomial);
    EXPECT_EQ(p.max_results, 25);
    EXPECT_EQ(p.markov_order, 2);
    // The sample has 1 on this line, yet the flag stays false.
    EXPECT_FALSE(p.use_old_motifs_file);
    EXPECT_DOUBLE_EQ(p.min_remaining, 0.4);
    EXPECT_EQ(p.contrast_file, "contrast.fa");
    EXPECT_EQ(p.max_contrast_score, 7.25);
    EXPECT_EQ(p.deprecated_value, 0.0);
    EXPECT_TRUE(p.bonferroni);
    EXPECT_EQ(p.results_file, "out.txt");
    EXPECT_FALSE(p.integer_results);
    EXPECT_TRUE(p.skip_shifted);
    // The block gives percentages in the file's units again, 0.3 as 30 and 0.025 as 2.5, and shows
    // 0 for the two deprecated lines whatever the file held.
    EXPECT_EQ(block_of(p),
              "0\t\tComplementarity. 0 - forward strand. 1 - forward + reverse strand.\n"
              "12.5\t\tMinimum motif score\n"
              "30\t\tMaximum presence of motif for random reasons in the positive set of sequences [0-100]\n"
              "2.5\t\tMinimum presence of motif in a positive set of sequences [0-100]\n"
              "positive.fa\tFile with positive set of sequences\n"
              "1\t\t0 - neutral frequencies, 1 - real nucleotide frequencies in the set of sequences [0, 1]\n"
              "0\t\tScore type: 0 - chi-squared or 1 - binomial [0, 1]\n"
              "25\t\tMaximum number of result motifs. 0 - reveal all significant motifs [0, ]\n"
              "2\t\tMarkov chain order (0-Bernulli, 1-dinucleotide, 2-trinucleotide), when using real "
              "nucleotide frequencies [0-3]\n"
              "0\t\t[deprecated]\n"
              "40\t\tMinimum % of remaining sequences. First run - exclude sequences if motif found. 0 - "
              "disable. [0, 100]\n"
              "contrast.fa\tFile with contrast set of sequences\n"
              "7.25\t\tMaximum score in a contrast set of sequences\n"
              "0\t\t[deprecated]\n"
              "1\t\tOutput results with Bonferroni correction [0, 1]\n"
              "out.txt\t\tResults file\n"
              "0\t\tWrite integer results. 0 - real values, 1 - integer [0, 1]\n"
              "1\t\tSkip motifs that coincide with the previous ones with a shift [0, 1]\n"
              "\n");
}

TEST(IniFile, LayoutVariantsReadTheSameRecord) {
    ScratchDir dir;
    const std::string expected = block_of(read_text(dir, join(sample_lines())));
    // Lines after the 18th must be ignored, so two lines of text that fit no parameter are added.
    std::vector<std::string> twenty = sample_lines();
    twenty.push_back("junk");
    twenty.push_back("more junk");
    struct Case {
        const char* name;
        std::string text;
    };
    // Empty lines are skipped and do not shift the numbering. A carriage return at the end of a
    // line must not end up in a value, above all not in the file names. The last case cuts off the
    // single final line break.
    const std::vector<Case> cases = {
        {"CR-LF", join(sample_lines(), "\r\n")},
        {"blank lines between", "\n" + join(sample_lines(), "\n\n\n")},
        {"20 lines", join(twenty)},
        {"no final newline", join(sample_lines()).substr(0, join(sample_lines()).size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed;
        EXPECT_EQ(block_of(read_text(dir, c.text, &printed)), expected);
        EXPECT_EQ(printed, "");
    }
}

TEST(IniFile, ShortFilesKeepAllDefaults) {
    ScratchDir dir;
    std::vector<std::string> seventeen = sample_lines();
    seventeen.pop_back();
    struct Case {
        const char* name;
        std::string text;
        int count;
    };
    // With fewer than 18 lines nothing is taken over, not even the valid lines that are there.
    // Only lines with no characters at all are left out of the count: a line of blanks or a lone
    // carriage return counts, so "\r\n\r\n" gives 2.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"blank lines only", "\n\n\n", 0},
        {"five lines", "1\n2\n3\n4\n5\n", 5},
        {"seventeen lines", join(seventeen), 17},
        {"lines of blanks count", join(std::vector<std::string>(17, "  ")), 17},
        {"a lone carriage return counts", "\r\n\r\n", 2},
    };
    const std::string path = dir.file("init.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed;
        expect_defaults(read_text(dir, c.text, &printed));
        // The message ends with the path and the count with no space between them, as in
        // init.ini5.
        EXPECT_EQ(printed, "Ini file should contain exactly 18 parameters. " + path + std::to_string(c.count) + "\n");
    }
    testing::internal::CaptureStdout();
    // This calls the reader directly because read_text would create the file first. A missing file
    // is treated like an empty one: the defaults, and the message with a count of 0.
    const RunParams missing = read_init_ini(dir.file("missing.ini"));
    const std::string printed = testing::internal::GetCapturedStdout();
    expect_defaults(missing);
    EXPECT_EQ(printed, "Ini file should contain exactly 18 parameters. " + dir.file("missing.ini") + "0\n");
}

TEST(IniFile, LineConversions) {
    ScratchDir dir;
    struct Case {
        int line;
        std::string text;
        std::function<void(const RunParams&)> check;
    };
    const std::vector<Case> cases = {
        {1, "2", [](const RunParams& p) { EXPECT_TRUE(p.complementary); }},
        {1, "word", [](const RunParams& p) { EXPECT_FALSE(p.complementary); }},
        {1, "4294967296", [](const RunParams& p) { EXPECT_FALSE(p.complementary); }},  // low 32 bits 0
        {8, "0", [](const RunParams& p) { EXPECT_EQ(p.max_results, 1000000); }},
        {8, "-3", [](const RunParams& p) { EXPECT_EQ(p.max_results, -3); }},
        {8, "  +42abc", [](const RunParams& p) { EXPECT_EQ(p.max_results, 42); }},
        {8, "4294967297", [](const RunParams& p) { EXPECT_EQ(p.max_results, 1); }},
        {8, "- 5", [](const RunParams& p) { EXPECT_EQ(p.max_results, 1000000); }},
        {9, "x3", [](const RunParams& p) { EXPECT_EQ(p.markov_order, 0); }},
        {2, "  1e3xyz", [](const RunParams& p) { EXPECT_EQ(p.min_score, 1000.0); }},
        {2, "inf", [](const RunParams& p) { EXPECT_TRUE(std::isinf(p.min_score)); }},
        {2, "-.5", [](const RunParams& p) { EXPECT_EQ(p.min_score, -0.5); }},
        {3, "30", [](const RunParams& p) { EXPECT_DOUBLE_EQ(p.max_random_presence, 0.3); }},
        {5, "   ", [](const RunParams& p) { EXPECT_EQ(p.positive_file, ""); }},
        {5, "\tname.fa \t more", [](const RunParams& p) { EXPECT_EQ(p.positive_file, "name.fa"); }},
        {10, "1", [](const RunParams& p) { EXPECT_FALSE(p.use_old_motifs_file); }},
        {14, "word", [](const RunParams& p) { EXPECT_EQ(p.deprecated_value, 0.0); }},
        {14, "12.5", [](const RunParams& p) { EXPECT_EQ(p.deprecated_value, 0.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.text);
        std::vector<std::string> lines = sample_lines();
        // Line numbers in the cases start at 1 and the vector at 0.
        lines[c.line - 1] = c.text;
        // The other 17 lines stay as in the sample, so the checked field depends on the replaced
        // line alone.
        c.check(read_text(dir, join(lines)));
    }
    // The block must print the replaced value 1000000 and not the 0 that stood in the file.
    RunParams line8_zero;
    line8_zero.max_results = 1000000;
    EXPECT_NE(block_of(line8_zero).find("1000000\t\tMaximum number"), std::string::npos);
}

TEST(IniFile, RealLineWithoutNumberIsStodError) {
    ScratchDir dir;
    struct Case {
        int line;
        std::string text;
    };
    // These lines hold real numbers and, unlike the whole-number lines, raise an error when no
    // number can be read. A lone "." has no digits and "e5" has none before the exponent. 1e999 is
    // well formed but exceeds the range of a double, about 1.8e308.
    const std::vector<Case> cases = {{2, "word"}, {3, ""}, {4, "  x1"}, {11, "."}, {13, "e5"}, {2, "1e999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.text);
        std::vector<std::string> lines = sample_lines();
        // An empty line would be skipped, leaving 17 lines and the defaults with no error. A
        // single blank keeps the line in the count, so the conversion is reached.
        lines[c.line - 1] = c.text.empty() ? " " : c.text;
        try {
            read_text(dir, join(lines));
            // Reached only if the read returns normally, which is the failure here.
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {  // invalid_argument, or out_of_range for 1e999
            // The text is the one that libstdc++ gives its conversion errors, so this comparison
            // is tied to that library.
            EXPECT_EQ(std::string(e.what()), "stod");
        }
    }
}

TEST(IniFile, FirstWord) {
    struct Case {
        std::string line;
        std::string word;
    };
    // Tab, vertical tab, form feed and carriage return separate words just as a blank does. In
    // "file\r" the carriage return ends the word, which keeps names from CR-LF files intact. A
    // line with no word gives an empty string.
    const std::vector<Case> cases = {
        {"name.fa", "name.fa"}, {"  name.fa  more", "name.fa"},
        {"\t\v\f\rx\ry", "x"},  {"", ""},
        {" \t ", ""},           {"a", "a"},
        {"file\r", "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(get_first_word(c.line), c.word);
    }
}

namespace {

// One JSON text with what both parsers must make of it: commands is for parse_callback_commands,
// and prefix, suffix and cache are for parse_job_file_settings.
struct JobCase {
    const char* name;
    std::string json;
    CallbackCommands commands;
    int32_t prefix;
    int32_t suffix;
    std::string cache;
};

// What a readable file without command keys gives: four scripts, and an empty task name and server
// address. The timeout is not listed here, so it keeps the default of its type.
const CallbackCommands kDefaultCommands = {
    "./send_status.sh", "./send_result.sh", "./send_finished.sh", "./send_logs.sh", "", ""};

}  // namespace

TEST(JobFile, ReadsKeysAndDefaults) {
    CallbackCommands full = {"a.sh", "b.sh", "c.sh", "d.sh", "task 1", "http://x", 2.5};
    // Sizes are cut toward zero and then reduced to their low 32 bits. 6.9 gives 6 and -2.7 gives
    // -2; 4294967301 is 2^32 + 5 and gives 5; 18446744073709551615 has all 64 bits set and gives
    // -1; 4294967297.5 is cut to 2^32 + 1 and gives 1. A top-level value that is not an object
    // acts like an empty object, and text after the first complete value is not read.
    const std::vector<JobCase> cases = {
        {"empty object", "{}", kDefaultCommands, 0, 0, ""},
        {"top-level array", "[1, 2]", kDefaultCommands, 0, 0, ""},
        {"top-level number", "5", kDefaultCommands, 0, 0, ""},
        {"empty command takes default", R"({"status_command": ""})", kDefaultCommands, 0, 0, ""},
        {"all keys",
         R"({"status_command": "a.sh", "result_command": "b.sh", "finished_command": "c.sh",
             "logs_command": "d.sh", "task_name": "task 1", "server_url": "http://x",
             "prefix_size": 5, "suffix_size": 3, "serialize_motifs_path": "cache.bin", "script_timeout": 2.5})",
         full, 5, 3, "cache.bin"},
        {"stray text after the value", R"({"prefix_size": 4} trailing {not json)", kDefaultCommands, 4, 0, ""},
        {"real truncated", R"({"prefix_size": 6.9, "suffix_size": -2.7})", kDefaultCommands, 6, -2, ""},
        {"booleans", R"({"prefix_size": false, "suffix_size": true})", kDefaultCommands, 0, 1, ""},
        {"low 32 bits", R"({"prefix_size": 4294967301, "suffix_size": -4294967295})", kDefaultCommands, 5, 1, ""},
        {"large unsigned", R"({"prefix_size": 18446744073709551615})", kDefaultCommands, -1, 0, ""},
        {"huge real", R"({"prefix_size": 1e300, "suffix_size": 4294967297.5})", kDefaultCommands, 0, 1, ""},
        {"empty cache path", R"({"serialize_motifs_path": ""})", kDefaultCommands, 0, 0, ""},
    };
    ScratchDir dir;
    const std::string path = dir.file("params.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.json);
        // Both parsers read the same file, so each must also cope with the keys meant for the
        // other.
        const CallbackCommands commands = parse_callback_commands(path);
        EXPECT_EQ(commands.status_command, c.commands.status_command);
        EXPECT_EQ(commands.result_command, c.commands.result_command);
        EXPECT_EQ(commands.finished_command, c.commands.finished_command);
        EXPECT_EQ(commands.logs_command, c.commands.logs_command);
        EXPECT_EQ(commands.task_name, c.commands.task_name);
        EXPECT_EQ(commands.server_url, c.commands.server_url);
        EXPECT_EQ(commands.timeout_seconds, c.commands.timeout_seconds);
        const JobFileSettings params = parse_job_file_settings(path);
        EXPECT_EQ(params.prefix_size, c.prefix);
        EXPECT_EQ(params.suffix_size, c.suffix);
        EXPECT_EQ(params.serialize_motifs_path, c.cache);
        // No case sets this, so it must stay off throughout.
        EXPECT_FALSE(params.log_iterations);
    }
}

TEST(JobFile, MissingFileGivesEmptyCommands) {
    ScratchDir dir;
    // Covers an empty name and a path where nothing was written. Neither may throw.
    for (const std::string& name : {std::string(), dir.file("params.json")}) {
        SCOPED_TRACE(name);
        const CallbackCommands commands = parse_callback_commands(name);
        // This differs from a file holding {}: with no file the commands stay empty, while an
        // empty object fills in the default scripts.
        EXPECT_TRUE(commands.status_command.empty() && commands.result_command.empty() &&
                    commands.finished_command.empty() && commands.logs_command.empty() && commands.task_name.empty() &&
                    commands.server_url.empty());
        const JobFileSettings params = parse_job_file_settings(name);
        EXPECT_EQ(params.prefix_size, 0);
        EXPECT_EQ(params.suffix_size, 0);
        EXPECT_TRUE(params.serialize_motifs_path.empty());
        EXPECT_FALSE(params.log_iterations);
    }
}

TEST(JobFile, ParseAndTypeErrors) {
    struct Case {
        const char* name;
        std::string json;
        bool commands_fail;
        bool params_fail;
        bool parse_error;
    };
    // Broken JSON fails in both parsers, but a value of the wrong type fails only in the one that
    // reads its key. A null does not count as an absent key and is a type error. An object that is
    // never closed is a parse error, although extra text after a closed one is accepted.
    const std::vector<Case> cases = {
        {"empty file", "", true, true, true},
        {"not json", "prefix_size = 5", true, true, true},
        {"unterminated", R"({"prefix_size": 5)", true, true, true},
        {"string size", R"({"prefix_size": "6"})", false, true, false},
        {"null size", R"({"suffix_size": null})", false, true, false},
        {"array size", R"({"suffix_size": [1]})", false, true, false},
        {"object size", R"({"prefix_size": {}})", false, true, false},
        {"number command", R"({"status_command": 5})", true, false, false},
        {"null task", R"({"task_name": null})", true, false, false},
        {"number cache path", R"({"serialize_motifs_path": 1})", false, true, false},
        {"string timeout", R"({"script_timeout": "5"})", true, false, false},
    };
    ScratchDir dir;
    const std::string path = dir.file("params.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.json);
        // The kind of error matters only when a failure is expected. EXPECT_THROW also fails if a
        // different type of exception arrives, so syntax errors and type errors cannot stand in
        // for each other.
        const auto check = [&](const std::function<void()>& read, bool fails) {
            if (!fails) {
                EXPECT_NO_THROW(read());
            } else if (c.parse_error) {
                EXPECT_THROW(read(), nlohmann::json::parse_error);
            } else {
                EXPECT_THROW(read(), nlohmann::json::type_error);
            }
        };
        check([&] { parse_callback_commands(path); }, c.commands_fail);
        check([&] { parse_job_file_settings(path); }, c.params_fail);
    }
}

TEST(JobFile, ParseHelpersOnValues) {
    const nlohmann::json object = {{"key", "value"}, {"n", 7}};
    std::string target = "previous";
    // The default is used only if the target is empty after the lookup, so a value set earlier
    // survives an absent key.
    parse_string(object, "missing", target, "default");
    EXPECT_EQ(target, "previous") << "an absent key leaves a non-empty target";
    parse_string(object, "key", target, "default");
    EXPECT_EQ(target, "value");
    // Cleared so that the next call has to fall back on the default.
    target.clear();
    // Looking up a key in an array must act like an absent key and not throw.
    parse_string(nlohmann::json::array(), "key", target, "default");
    EXPECT_EQ(target, "default");
    int32_t value = 99;
    parse_val(object, "n", value);
    EXPECT_EQ(value, 7);
    // Unlike parse_string, an absent key overwrites the target here: the earlier 7 becomes 0.
    parse_val(object, "missing", value);
    EXPECT_EQ(value, 0);
    // Set to a non-zero value again, since the 0 left by the previous call would hide a parse_val
    // that does nothing.
    value = 99;
    parse_val(nlohmann::json(3), "n", value);
    EXPECT_EQ(value, 0);
}

TEST(IniValues, CheckRefusesWhatTheJobCannotRunOn) {
    struct Case {
        const char* name;
        std::function<void(RunParams&)> set;
        // One string carries both the outcome and the exact text, since a refusal always has a
        // message.
        std::string message;  // empty: accepted
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The record holds fractions while the messages speak of percentages: 100.5 * 0.01 is reported
    // as 100.5 and -0.01 as -1. A nan percentage gets the message about finite numbers and not the
    // one about the range.
    const std::vector<Case> cases = {
        {"defaults", [](RunParams&) {}, ""},
        {"percent bounds 0 and 100",
         [](RunParams& p) {
             // Multiplied the way a percentage is scaled, to show that the upper bound of 100 is
             // itself accepted and not lost to rounding.
             p.max_random_presence = 100 * 0.01;
             p.min_presence = 0;
             p.min_remaining = 1;
         },
         ""},
        {"negative and huge scores",
         [](RunParams& p) {
             p.min_score = -1e300;
             p.max_contrast_score = 1e300;
         },
         ""},
        {"odd integer values stay",
         [](RunParams& p) {
             // Negative whole numbers pass this check, so code that uses these two fields cannot
             // rely on it for a lower limit.
             p.max_results = -5;
             p.markov_order = -7;
         },
         ""},
        {"nan min_score", [&](RunParams& p) { p.min_score = nan; },
         "x.ini line 2 (minimum motif score): nan is not allowed; give a finite number"},
        {"-inf min_score", [&](RunParams& p) { p.min_score = -inf; },
         "x.ini line 2 (minimum motif score): -inf is not allowed; give a finite number"},
        {"percent above 100", [](RunParams& p) { p.max_random_presence = 100.5 * 0.01; },
         "x.ini line 3 (maximum random presence, percent): 100.5 is not allowed; give a percentage from 0 to 100"},
        {"nan percent", [&](RunParams& p) { p.min_presence = nan; },
         "x.ini line 4 (minimum presence, percent): nan is not allowed; give a finite number"},
        {"negative percent", [](RunParams& p) { p.min_remaining = -0.01; },
         "x.ini line 11 (minimum remaining sequences, percent): -1 is not allowed; give a percentage from 0 to 100"},
        {"infinite contrast score", [&](RunParams& p) { p.max_contrast_score = inf; },
         "x.ini line 13 (maximum contrast score): inf is not allowed; give a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case leaves the changed fields as the only possible reason for a
        // refusal.
        RunParams p;
        c.set(p);
        try {
            check_run_params(p, "x.ini");
            // Reached only when the record was accepted, so a case that expects a message fails
            // here. A case that expects acceptance but is refused fails in the handler, where the
            // error text is compared with the empty string.
            EXPECT_EQ(c.message, "") << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}
