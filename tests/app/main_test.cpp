// End-to-end runs of the built program in a fresh scratch directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/job_text.hpp"
#include "support/scratch.hpp"

using namespace octamotif::test_support;

namespace {

const std::string kBinary = OCTAMOTIF_BINARY;

// The same text is expected whether init.ini is missing or empty.
const std::string kShortEmpty = "Ini file should contain exactly 18 parameters. init.ini0\n";

std::string ini_with_line(int line, const std::string& text) {
    const std::vector<std::string> lines = {"1", "100", "30",   "0", "positive.fa", "0", "1",       "10", "0",
                                            "0", "0",   "none", "0", "0",           "0", "out.txt", "1",  "0"};
    std::string out;
    for (int i = 0; i < 18; ++i) out += (i + 1 == line ? text : lines[i]) + "\n";
    return out;
}

// A fatal check in a helper leaves only the helper, so the calling test goes on after a crash. The
// signal check comes first because an exit status has meaning only for a process that exited by
// itself.
void expect_clean_exit(const ProcessResult& run, int status) {
    ASSERT_TRUE(run.exited) << "killed by a signal; stderr: " << run.err;
    EXPECT_EQ(run.status, status) << "stderr: " << run.err;
}

}  // namespace

TEST(Entry, MissingOrEmptyInitPrintsDefaultBlock) {
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "empty init.ini" : "no init.ini");
        ScratchDir dir;
        if (create) write_file(dir.file("init.ini"), "");
        const ProcessResult run = run_in(kBinary, dir);
        expect_clean_exit(run, 0);
        EXPECT_EQ(run.out, kShortEmpty + kDefaultBlock + "Input sequences file is empty\n");
        EXPECT_EQ(run.err, "");
    }
}

// The changed value must show up in the printed parameter block, which proves that the file was
// read and not the defaults. A header without sequence counts as empty input and still ends with
// status 0.
TEST(Entry, ValidJobRunsToTheEnd) {
    ScratchDir dir;
    write_file(dir.file("init.ini"), ini_with_line(2, "12.5"));
    write_file(dir.file("params.json"), R"({"task_name": "t", "prefix_size": 5})");
    write_file(dir.file("positive.fa"), ">a header without sequence\n");
    const ProcessResult run = run_in(kBinary, dir);
    expect_clean_exit(run, 0);
    EXPECT_EQ(run.out.rfind("1\t\tComplementarity", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n12.5\t\tMinimum motif score\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\npositive.fa\tFile with positive set of sequences\n"), std::string::npos);
    // 32 is the length of the expected ending, newlines included, so nothing may be printed after
    // it.
    EXPECT_EQ(run.out.substr(run.out.size() - 32), "\n\nInput sequences file is empty\n") << run.out;
    EXPECT_EQ(run.err, "");
}

// The message is just the name of the standard conversion function, which is what libstdc++ puts
// into the exception when std::stod finds no number.
TEST(Entry, RealLineWithWordEndsWithStod) {
    for (const int line : {2, 3, 4, 11, 13}) {
        SCOPED_TRACE(line);
        ScratchDir dir;
        write_file(dir.file("init.ini"), ini_with_line(line, "word"));
        const ProcessResult run = run_in(kBinary, dir);
        expect_clean_exit(run, 1);
        EXPECT_EQ(run.err, "stod\n");
        EXPECT_EQ(run.out, "") << "the failure comes before the parameter block";
    }
}

// No init.ini is written, so the default block is printed first and params.json fails afterwards.
TEST(Entry, BadJobFileEndsWithLibraryMessage) {
    struct Case {
        const char* name;
        std::string json;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"not json", "this is not json", "[json.exception.parse_error."},
        {"empty file", "", "[json.exception.parse_error."},
        {"string size", R"({"prefix_size": "6"})", "[json.exception.type_error."},
        {"number command", R"({"status_command": 1})", "[json.exception.type_error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir.file("params.json"), c.json);
        const ProcessResult run = run_in(kBinary, dir);
        expect_clean_exit(run, 1);
        EXPECT_EQ(run.out, kShortEmpty + kDefaultBlock) << "the block precedes the job file";
        // Only the start is compared, since the rest of the message is worded by the JSON library.
        EXPECT_EQ(run.err.rfind(c.message_start, 0), 0u) << run.err;
        // The first newline must also be the last character.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}
