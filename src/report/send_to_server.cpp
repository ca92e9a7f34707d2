#include "report/send_to_server.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "base/file_exists.hpp"

extern char** environ;

namespace octamotif {

namespace {

constexpr const char* kSystemShell = "/bin/sh";  // runs scripts without an interpreter line

constexpr int kPollMilliseconds = 10;  // wait step where the kernel offers no process descriptor

// Starts the program with the argument vector as the leader of a new process group, so that a
// script and everything it started can be stopped together; returns the child id, or -1 with
// errno's code in *error when it could not be started.
pid_t spawn(const std::string& program, const std::vector<std::string>& argv, int* error) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    *error = posix_spawn(&child, program.c_str(), nullptr, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return *error == 0 ? child : -1;
}

// Whether the child has ended (and is reaped).
bool reaped(pid_t child) {
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {}
    return done == child || (done < 0 && errno == ECHILD);
}

void wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
}

// Waits for the child up to `seconds` (no limit when not above 0); false when it still runs.
bool wait_at_most(pid_t child, double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        wait_for(child);
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // A process descriptor becomes readable when the child ends; without one, look every few ms.
    const int process_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool ended = false;
    while (!(ended = reaped(child))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (process_fd >= 0) {
            pollfd ready{process_fd, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)) + 1);
        } else {
            const timespec step{0, kPollMilliseconds * 1000000L};
            nanosleep(&step, nullptr);
        }
    }
    if (process_fd >= 0) close(process_fd);
    return ended;
}

}  // namespace

std::string format_value(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

ScriptOutcome run_report_script(const CallbackCommands& commands, const std::string& script,
                                const std::vector<std::string>& arguments) {
    if (script.empty() || !file_exists(script) || commands.server_url.empty() || commands.task_name.empty())
        return ScriptOutcome::not_run;
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 3);
    argv.push_back(script);
    argv.push_back(commands.server_url);
    argv.push_back(commands.task_name);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    // The child shares our standard output: what we wrote so far must come first.
    std::cout.flush();
    std::fflush(stdout);

    int error = 0;
    pid_t child = spawn(script, argv, &error);
    if (child < 0 && error == ENOEXEC) {  // no interpreter line: a shell script for the system shell
        std::vector<std::string> shell_argv;
        shell_argv.reserve(argv.size() + 1);
        shell_argv.push_back(kSystemShell);
        shell_argv.insert(shell_argv.end(), argv.begin(), argv.end());
        child = spawn(kSystemShell, shell_argv, &error);
    }
    if (child < 0) return ScriptOutcome::not_run;  // a script that cannot be started is skipped silently
    if (wait_at_most(child, commands.timeout_seconds)) return ScriptOutcome::ran;  // its exit status is ignored
    kill(-child, SIGKILL);  // the script's whole process group: what it started must not outlive it
    wait_for(child);
    std::cerr << "Warning: progress script " << script << " did not finish within "
              << format_value(commands.timeout_seconds) << " s and was stopped; the job goes on" << std::endl;
    return ScriptOutcome::timed_out;
}

ScriptOutcome send_status(const CallbackCommands& commands, const std::string& status) {
    return run_report_script(commands, commands.status_command, {status});
}

ScriptOutcome send_result(const CallbackCommands& commands, const std::string& motif, double presence, double expected,
                          double score) {
    return run_report_script(commands, commands.result_command,
                             {motif, format_value(presence), format_value(expected), format_value(score)});
}

ScriptOutcome send_logs(const CallbackCommands& commands, const std::string& file_path) {
    return run_report_script(commands, commands.logs_command, {file_path});
}

ScriptOutcome send_finished(const CallbackCommands& commands) {
    return run_report_script(commands, commands.finished_command, {});
}

}  // namespace octamotif
