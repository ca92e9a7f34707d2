/*
 * Runs the progress-script calls against real shell scripts in a scratch directory and compares
 * what the scripts received. The fixture's script appends its argument count and arguments to one
 * log, so the expected text fixes the arguments as well as the order of the calls. Most tests use
 * the free send functions with a set of commands; the last one uses a ScriptCallbacks object,
 * because skipping a script after a timeout needs memory between calls. SetUp must have run before
 * a test swaps in a script of its own, since such scripts write to the same log.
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

TEST(ProgressScripts, ValueFormatting) {
    struct Case {
        double value;
        const char* text;
    };
    // Values are written with six significant digits and no trailing zeros: 100.0 / 3 becomes
    // 33.3333, 123456 still fits, and 1234567 needs a seventh digit, so it turns into 1.23457e+06.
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
        // The log path has to be set before the script is made, because record_body() writes it
        // into the script's text.
        log_ = dir_.file("calls.txt");
        // The space in the name checks that the script path is used whole and not split into
        // words.
        script_ = make_script("record script.sh", "#!/bin/sh\n" + record_body());
        // Task comes before server here, yet the script gets the server as its first argument and
        // the task as its second.
        commands_ = {script_, script_, script_, script_, "task one", "http://server:8080/x y"};
    }

    std::string record_body() const {
        // The quoted "$@" keeps each argument whole, so an empty one shows up as [] and a line
        // break stays inside its brackets. The braces send the count and the arguments through one
        // appending redirection.
        return "{ echo \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> '" + log_ + "'\n";
    }

    std::string make_script(const std::string& name, const std::string& text, mode_t mode = 0755) {
        const std::string path = dir_.file(name);
        write_file(path, text);
        // chmod sets the given bits whatever the umask is, so the 0644 case surely lacks the
        // execute bit and the default surely has it.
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
    // If a shell parsed these values, they would create one file, delete another, expand to file
    // names or lose their quotes. The empty string would drop out, and the count would be 2
    // instead of 3.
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
    // The kernel refuses to execute a text file without a "#!" line, so a logged call shows that a
    // shell was used to run it.
    commands_.status_command = make_script("plain.sh", record_body());
    send_status(commands_, "starting now");
    EXPECT_EQ(calls(), "3\n[http://server:8080/x y]\n[task one]\n[starting now]\n");
}

TEST_F(ProgressScriptJob, RelativeScriptPathIsTakenFromWorkingDirectory) {
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    commands_.status_command = "./record script.sh";
    send_status(commands_, "relative");
    std::filesystem::current_path(previous);
    EXPECT_EQ(calls(), "3\n[http://server:8080/x y]\n[task one]\n[relative]\n");
}

TEST_F(ProgressScriptJob, UnusableScriptsAreSkippedSilently) {
    // The exit code comes after the recording, so this script leaves a log entry although it
    // fails.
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
        // The log is removed before each case, so its existence afterwards tells whether a script
        // ran. Removing a log that does not exist is no error.
        std::filesystem::remove(log_);
        CallbackCommands commands = {c.script, c.script, c.script, c.script, c.task, c.server};
        // The capture works on the file descriptors, so it would also catch text written by a
        // child process.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        send_status(commands, "x");
        send_result(commands, "ACGTACGT", 1, 2, 3);
        send_logs(commands, "a1.txt");
        send_finished(commands);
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
    // The status and finished entries, with 3 and 2 arguments, must remain, and the 6-argument
    // result entry must be absent.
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
    if (!std::getline(stat, text)) return false;
    // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets, so
    // the last ')' is the one to trust. In "123 (sleep) S" it is at index 10 and the state letter
    // at 12.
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
    // The call is recorded before the script hangs, so the stopped run still appears in the log.
    // The background child's id goes to a file, and "wait" then keeps the script itself alive.
    commands_.status_command =
        make_script("hang.sh", "#!/bin/sh\n" + record_body() + "sleep 300 &\necho $! > '" + child_pid + "'\nwait\n");
    commands_.timeout_seconds = 0.2;
    ScriptCallbacks progress(commands_);
    testing::internal::CaptureStderr();
    progress.status("one");
    // This second call brings the "not run again" warning; the third status call below adds no
    // text.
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
    // The id is cut at the line break that echo adds, as it becomes part of a /proc path.
    const std::string pid = read_file(child_pid).substr(0, read_file(child_pid).find('\n'));
    ASSERT_FALSE(pid.empty());
    // SIGKILL takes effect when the process is next scheduled: give it that moment.
    for (int i = 0; i < 200 && process_runs(pid); ++i) usleep(10000);
    // The wait above ends after at most 200 x 10 ms = 2 s, far less than the child's own 300 s, so
    // the child cannot have ended by itself.
    EXPECT_FALSE(process_runs(pid)) << "the script's own child was stopped with it";
}
