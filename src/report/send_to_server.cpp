#include "report/send_to_server.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "base/file_exists.hpp"

extern char** environ;

namespace octamotif {

namespace {

constexpr const char* kSystemShell = "/bin/sh";  // runs scripts without an interpreter line

// Starts the program with the argument vector; returns the child id, or -1 with errno's code
// in *error when it could not be started.
pid_t spawn(const std::string& program, const std::vector<std::string>& argv, int* error) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    pid_t child = -1;
    *error = posix_spawn(&child, program.c_str(), nullptr, nullptr, pointers.data(), environ);
    return *error == 0 ? child : -1;
}

void wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

std::string format_value(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

void run_report_script(const CallbackCommands& commands, const std::string& script,
                       const std::vector<std::string>& arguments) {
    if (script.empty() || !file_exists(script) || commands.server_url.empty() || commands.task_name.empty()) return;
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
    if (child < 0) return;  // a script that cannot be started is skipped silently
    wait_for(child);        // its exit status is ignored
}

void send_status(const CallbackCommands& commands, const std::string& status) {
    run_report_script(commands, commands.status_command, {status});
}

void send_result(const CallbackCommands& commands, const std::string& motif, double presence, double expected,
                 double score) {
    run_report_script(commands, commands.result_command,
                      {motif, format_value(presence), format_value(expected), format_value(score)});
}

void send_logs(const CallbackCommands& commands, const std::string& file_path) {
    run_report_script(commands, commands.logs_command, {file_path});
}

void send_finished(const CallbackCommands& commands) { run_report_script(commands, commands.finished_command, {}); }

}  // namespace octamotif
