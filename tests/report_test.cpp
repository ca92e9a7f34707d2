/*
 * Checks the small services around a job: the binary file of 32-bit values, the file-existence
 * test, the scope timer and the progress scripts. The file tests write through a helper that also
 * checks the timer line printed by the writer, then compare raw bytes or read the values back. The
 * script tests share a fixture whose shell script logs its arguments, and they compare that log
 * with the expected calls in order. Standard output and error are captured around the calls whose
 * messages, or silence, matter.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_exists.hpp"
#include "base/timer.hpp"
#include "candidates/candidate_cache.hpp"
#include "report/script_callbacks.hpp"
#include "report/send_to_server.hpp"
#include "support/scratch.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// "TIMER: " + label + a non-negative number as a stream writes it + "s. \n".
bool is_timer_line(const std::string& out, const std::string& label) {
    const std::string head = "TIMER: " + label, tail = "s. \n";
    // The size test uses <= so that at least one character is left for the number; the reading of
    // number[0] below relies on that.
    if (out.size() <= head.size() + tail.size() || out.compare(0, head.size(), head) != 0 ||
        out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // For the label "x: " and the line "TIMER: x: 0.01s. \n" this leaves "0.01".
    const std::string number = out.substr(head.size(), out.size() - head.size() - tail.size());
    // strtod alone would accept leading spaces, "inf" and "nan", so the characters are limited
    // first. A minus sign is allowed inside for exponents such as 1e-06, but not in front.
    if (number.find_first_not_of("0123456789.e+-") != std::string::npos || number[0] == '-') return false;
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    // The whole text must be consumed: for "1.2.3" strtod stops at the second point, and the line
    // is rejected.
    return *end == '\0';
}

void write_vector(const std::vector<uint32_t>& values, const std::string& path) {
    // The writer prints its timer line to standard output; capturing it here keeps it out of the
    // test log and lets each write check it.
    testing::internal::CaptureStdout();
    write_candidate_cache(values, path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(is_timer_line(out, "serialize_vector_32bit: ")) << out;
}

}  // namespace

TEST(VectorFile, BytesOnDisk) {
    struct Case {
        std::vector<uint32_t> values;
        std::string bytes;
    };
    // The lengths are given explicitly because the bytes contain zeros, at which a plain C string
    // would end. The low byte comes first: 0xA1B2C3D4 is stored as D4 C3 B2 A1. An empty vector
    // gives an empty file, with no header.
    const std::vector<Case> cases = {
        {{1, 2}, std::string("\x01\0\0\0\x02\0\0\0", 8)},
        {{}, ""},
        {{0xA1B2C3D4u}, std::string("\xD4\xC3\xB2\xA1", 4)},
    };
    ScratchDir dir;
    const std::string path = dir.file("v.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.size());
        // The old content is 40 bytes long and the longest case 8, so a writer that did not
        // truncate the file would leave a tail behind.
        write_file(path, "old content that is longer than any case");
        write_vector(c.values, path);
        EXPECT_EQ(read_file(path), c.bytes);
        // The target starts with more elements than any case has, so the reader must replace and
        // shrink it; appending or overwriting in place would leave sevens.
        std::vector<uint32_t> back = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        read_candidate_cache(back, path.c_str());
        EXPECT_EQ(back, c.values);
    }
}

TEST(VectorFile, WholeElementsOnly) {
    ScratchDir dir;
    const std::string path = dir.file("v.bin");
    // Ten bytes are two whole elements and half of a third; the two bytes left over must be
    // dropped.
    write_file(path, std::string("\x01\0\0\0\x02\0\0\0\xFF\xFF", 10));
    std::vector<uint32_t> values;
    testing::internal::CaptureStdout();
    read_candidate_cache(values, path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the reader's timer is silent";
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2}));
}

TEST(VectorFile, RoundTripOfALargeArray) {
    ScratchDir dir;
    const std::string path = dir.file("v.bin");
    std::vector<uint32_t> values(100000);
    // Unsigned multiplication wraps modulo 2^32 by definition, and as the factor is odd, no two
    // elements are equal. A swapped or repeated block would therefore show.
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u;
    write_vector(values, path);
    // 100,000 elements of 4 bytes each: the file holds the values and nothing else.
    EXPECT_EQ(std::filesystem::file_size(path), 400000u);
    std::vector<uint32_t> back;
    read_candidate_cache(back, path.c_str());
    EXPECT_EQ(back, values);
}

TEST(VectorFile, UnwritablePathIsSilent) {
    ScratchDir dir;
    // The parent directory does not exist, so the file cannot be opened. The writer must neither
    // throw nor create it.
    const std::string path = dir.file("missing-dir/v.bin");
    write_vector({1, 2, 3}, path);  // the timer line is still written
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(VectorFile, FileExists) {
    ScratchDir dir;
    write_file(dir.file("empty"), "");
    struct Case {
        std::string path;
        bool exists;
    };
    // An empty path counts as missing, while a file of zero bytes counts as existing.
    const std::vector<Case> cases = {{"", false}, {dir.file("missing"), false}, {dir.file("empty"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_exists(c.path), c.exists);
    }
}

TEST(Timer, Lines) {
    // A timer prints when its scope ends, so each one sits in a block of its own that closes
    // before the captured text is fetched.
    testing::internal::CaptureStdout();
    { Timer timer("quiet", true); }
    { Timer timer; }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "silent timers write nothing";

    testing::internal::CaptureStdout();
    { Timer timer(nullptr, false); }
    const std::string unnamed = testing::internal::GetCapturedStdout();
    // With a null name the number follows "TIMER: " directly, without a second colon.
    EXPECT_TRUE(is_timer_line(unnamed, "")) << unnamed;

    testing::internal::CaptureStdout();
    try {
        // Unwinding destroys the timer before the handler is entered, so its line is already
        // written when the capture is read.
        Timer timer("failing scope", false);
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {}
    const std::string failing = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(is_timer_line(failing, "failing scope: ")) << failing;
}

TEST(Timer, StartIsSinglePrecisionSteadyClock) {
    const Timer timer("t", true);
    const float now = steady_seconds();
    // Two readings close together can round to the same float, so equality has to be allowed.
    EXPECT_GE(now, timer.start);
    EXPECT_GE(timer.elapsed(), 0.0);
}

TEST(ProgressScripts, ValueFormatting) {
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits are kept: 3.14159265 is cut to 3.14159, 0.000001 switches to 1e-06,
    // and whole numbers carry no decimal point.
    const std::vector<Case> cases = {{50, "50"},   {12.5, "12.5"},  {3.14159265, "3.14159"},  {100.0 / 3, "33.3333"},
                                     {0.5, "0.5"}, {1e-6, "1e-06"}, {1234567, "1.23457e+06"}, {123456, "123456"},
                                     {0, "0"},     {-2.5, "-2.5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_value(c.value), c.text);
    }
}

namespace {

// A job directory with a recording script: every run appends "<argc>" and each argument in
// brackets, one per line, to calls.txt.
class ProgressScriptJob : public testing::Test {
protected:
    void SetUp() override {
        // record_body() reads this path, so it must be filled in before the script text is built.
        log_ = dir_.file("calls.txt");
        script_ = make_script("record script.sh", "#!/bin/sh\n" + record_body());
        // The order is four scripts, the task, then the server. Both texts contain a space, which
        // would raise the argument count if they were split.
        commands_ = {script_, script_, script_, script_, "task one", "http://server:8080/x y"};
    }

    std::string record_body() const {
        // The count line makes a missing or split argument visible even where the bracketed text
        // alone would look alike.
        return "{ echo \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> '" + log_ + "'\n";
    }

    std::string make_script(const std::string& name, const std::string& text, mode_t mode = 0755) {
        const std::string path = dir_.file(name);
        write_file(path, text);
        // The mode is set explicitly because the umask may remove bits when a file is created.
        chmod(path.c_str(), mode);
        return path;
    }

    std::string calls() const { return read_file(log_); }

    ScratchDir dir_;
    std::string log_;
    std::string script_;
    CallbackCommands commands_;
};

}  // namespace

TEST_F(ProgressScriptJob, EachValueIsOneArgument) {
    send_status(commands_, "filter motifs");
    // Server, task, motif and three numbers make the six arguments; the numbers arrive in the
    // format that format_value() gives.
    send_result(commands_, "ACGTNNNN", 50, 12.5, 3.14159265);
    send_logs(commands_, dir_.file("a 1.txt"));
    send_finished(commands_);
    EXPECT_EQ(calls(),
              "3\n[http://server:8080/x y]\n[task one]\n[filter motifs]\n"
              "6\n[http://server:8080/x y]\n[task one]\n[ACGTNNNN]\n[50]\n[12.5]\n[3.14159]\n"
              "3\n[http://server:8080/x y]\n[task one]\n[" +
                  dir_.file("a 1.txt") +
                  "]\n"
                  "2\n[http://server:8080/x y]\n[task one]\n");
}

TEST_F(ProgressScriptJob, ShellSyntaxInValuesIsPlainText) {
    const std::string touched = dir_.file("touched");
    const std::string victim = dir_.file("victim");
    write_file(victim, "keep");
    // Each value must arrive letter by letter as one argument. The markers below show side
    // effects: "touched" would appear, or "victim" would vanish, if a command inside a value were
    // run.
    const std::vector<std::string> values = {
        "$(touch " + touched + ")",
        "; rm -f " + victim,
        "`touch " + touched + "`",
        "| touch " + touched,
        "&& rm -f " + victim,
        "'quoted' \"double\" \\back",
        "two\nlines",
        "*",
        "",
    };
    std::string expected;
    for (const auto& value : values) {
        send_status(commands_, value);
        expected += "3\n[http://server:8080/x y]\n[task one]\n[" + value + "]\n";
    }
    EXPECT_EQ(calls(), expected);
    EXPECT_FALSE(std::filesystem::exists(touched));
    EXPECT_EQ(read_file(victim), "keep");
}

TEST_F(ProgressScriptJob, ScriptWithoutInterpreterLineRunsUnderSystemShell) {
    // Without a "#!" line the direct execution fails, and the script runs only if it is then
    // handed to a shell.
    commands_.status_command = make_script("plain.sh", record_body());
    send_status(commands_, "starting now");
    EXPECT_EQ(calls(), "3\n[http://server:8080/x y]\n[task one]\n[starting now]\n");
}

TEST_F(ProgressScriptJob, RelativeScriptPathIsTakenFromWorkingDirectory) {
    const auto previous = std::filesystem::current_path();
    // The change affects the whole process; it lasts just for this one call, so the relative path
    // is resolved in the scratch directory.
    std::filesystem::current_path(dir_.path());
    commands_.status_command = "./record script.sh";
    send_status(commands_, "relative");
    std::filesystem::current_path(previous);
    EXPECT_EQ(calls(), "3\n[http://server:8080/x y]\n[task one]\n[relative]\n");
}

TEST_F(ProgressScriptJob, UnusableScriptsAreSkippedSilently) {
    const std::string failing = make_script("fail.sh", "#!/bin/sh\n" + record_body() + "exit 3\n");
    const std::string not_executable = make_script("noexec.sh", "#!/bin/sh\n" + record_body(), 0644);
    const std::string bad_interpreter = make_script("bad.sh", "#!/nonexistent/interpreter\n" + record_body());
    struct Case {
        const char* name;
        std::string script;
        std::string server;
        std::string task;
        bool runs;
    };
    // An empty script, server or task is enough to suppress the call. The last row differs: a
    // script that starts and then returns 3 has run, and its exit code brings no message.
    const std::vector<Case> cases = {
        {"missing script", dir_.file("missing.sh"), "s", "t", false},
        {"empty script path", "", "s", "t", false},
        {"empty server address", script_, "", "t", false},
        {"empty task name", script_, "s", "", false},
        {"not executable", not_executable, "s", "t", false},
        {"bad interpreter", bad_interpreter, "s", "t", false},
        {"failing script still ran", failing, "s", "t", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this removal a log left by an earlier case could make a skipped script look as
        // if it had run.
        std::filesystem::remove(log_);
        CallbackCommands commands = {c.script, c.script, c.script, c.script, c.task, c.server};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        send_status(commands, "x");
        send_result(commands, "ACGTACGT", 1, 2, 3);
        send_logs(commands, "a1.txt");
        send_finished(commands);
        // Both streams must stay empty, even when the script cannot be started.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(std::filesystem::exists(log_), c.runs);
        if (c.runs) {
            EXPECT_EQ(calls(),
                      "3\n[s]\n[t]\n[x]\n6\n[s]\n[t]\n[ACGTACGT]\n[1]\n[2]\n[3]\n3\n[s]\n[t]\n[a1.txt]\n2\n[s]\n[t]\n");
        }
    }
}

TEST_F(ProgressScriptJob, OneMissingScriptDoesNotStopTheOthers) {
    // Each kind of call has its own command, so replacing this one leaves the status and finished
    // scripts usable.
    commands_.result_command = dir_.file("missing.sh");
    send_status(commands_, "a");
    send_result(commands_, "ACGTACGT", 1, 2, 3);
    send_finished(commands_);
    EXPECT_EQ(calls(), "3\n[http://server:8080/x y]\n[task one]\n[a]\n2\n[http://server:8080/x y]\n[task one]\n");
}

namespace {

// Whether the process runs: its /proc entry exists and it is no zombie.
bool process_runs(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    // A process that is gone has no stat entry, so the read fails and the process counts as ended.
    if (!std::getline(stat, text)) return false;
    // Fields are counted from the last ')', because the bracketed name can hold any characters; a
    // space follows it, then the state letter.
    const size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] != 'Z' &&
           text[name_end + 2] != 'X';
}

}  // namespace

// A script that hangs (and has started a child of its own) is stopped at the timeout with its
// whole process group and a warning; later calls to it are skipped with one more warning, and the
// other scripts still run.
TEST_F(ProgressScriptJob, HangingScriptIsStoppedOnceAndSkippedAfter) {
    const std::string child_pid = dir_.file("child.pid");
    // The script starts a long sleep in the background, stores its process id and waits for it.
    // Stopping the shell alone would leave that sleep running, which the last check would notice.
    commands_.status_command =
        make_script("hang.sh", "#!/bin/sh\n" + record_body() + "sleep 300 &\necho $! > '" + child_pid + "'\nwait\n");
    // This limit is also quoted in the expected warning, so the two must be changed together.
    commands_.timeout_seconds = 0.2;
    ScriptCallbacks progress(commands_);
    testing::internal::CaptureStderr();
    // The first status call runs into the timeout, the second is skipped with a warning, and the
    // third is skipped without one. The result call in between still reaches its own script.
    progress.status("one");
    progress.status("two");
    progress.result("ACGTACGT", 1, 2, 3);
    progress.status("three");
    progress.finished();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Warning: progress script " + commands_.status_command +
                       " did not finish within 0.2 s and was stopped; the job goes on\n"
                       "Warning: progress script " +
                       commands_.status_command + " is not run again in this job: it timed out before\n");
    EXPECT_EQ(calls(),
              "3\n[http://server:8080/x y]\n[task one]\n[one]\n"
              "6\n[http://server:8080/x y]\n[task one]\n[ACGTACGT]\n[1]\n[2]\n[3]\n"
              "2\n[http://server:8080/x y]\n[task one]\n");
    // echo ends the id with a line break, which must not get into the /proc path.
    const std::string pid = read_file(child_pid).substr(0, read_file(child_pid).find('\n'));
    ASSERT_FALSE(pid.empty());
    // SIGKILL takes effect when the process is next scheduled: give it that moment.
    for (int i = 0; i < 200 && process_runs(pid); ++i) usleep(10000);
    // The loop polls for up to 2 s, because a killed process may take a moment to disappear or
    // become a zombie.
    EXPECT_FALSE(process_runs(pid)) << "the script's own child was stopped with it";
}
