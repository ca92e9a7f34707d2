// Program entry. Without arguments: reads init.ini and params.json from the working directory,
// prints the run parameters and hands the three records to the run pipeline. With arguments:
// the options mode (octamotif --help), a job in an output directory of its own.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli_options.hpp"
#include "app/compare_job.hpp"
#include "app/options_job.hpp"
#include "base/run_parallel.hpp"
#include "config/init_ini.hpp"
#include "config/job_file.hpp"
#include "finder/run_pipeline.hpp"
#include "report/script_callbacks.hpp"
#include "report/terminal_progress.hpp"

namespace octamotif {
namespace {

// The progress line on standard error while the object lives, when standard error is a
// terminal. With clear_console, console lines written to the same terminal clear it first.
class ProgressOnTerminal {
public:
    ProgressOnTerminal(bool wanted, bool clear_console) {
        if (!wanted || !isatty(STDERR_FILENO)) return;
        line_ = std::make_unique<TerminalProgress>(stderr);
        if (clear_console && isatty(STDOUT_FILENO)) {
            clearing_ = std::make_unique<ProgressClearingBuf>(std::cout.rdbuf(), *line_);
            console_ = std::cout.rdbuf(clearing_.get());
        }
    }
    ~ProgressOnTerminal() { end(); }
    ProgressOnTerminal(const ProgressOnTerminal&) = delete;
    ProgressOnTerminal& operator=(const ProgressOnTerminal&) = delete;

    // The line as an observer of the job; one that does nothing without a terminal.
    JobObserver& observer() { return line_ ? static_cast<JobObserver&>(*line_) : no_observer(); }

    // Removes the line and restores standard output. The observer must not be used afterwards.
    void end() {
        if (console_) std::cout.rdbuf(console_);
        console_ = nullptr;
        clearing_.reset();
        line_.reset();
    }

private:
    std::unique_ptr<TerminalProgress> line_;
    std::unique_ptr<ProgressClearingBuf> clearing_;
    std::streambuf* console_ = nullptr;
};

int run_classic() {
    ProgressOnTerminal progress(true, true);
    const RunParams params = read_init_ini(kInitIniName);
    check_run_params(params, kInitIniName);
    print_run_params(params);
    const CallbackCommands commands = parse_callback_commands(kJobFileName);
    JobFileSettings calculator = parse_job_file_settings(kJobFileName);
    calculator.log_iterations = true;  // the job file never sets it

    ScriptCallbacks scripts(commands);
    FanOutObserver observer{&scripts, &progress.observer()};
    run_pipeline(params, calculator, observer);  // constructs the finder, runs the job
    return 0;
}

void print_usage_error(const UsageError& e) {
    std::cerr << "octamotif: " << e.what() << "\n" << usage_line() << std::endl;
}

int run_options(const std::vector<std::string>& args) {
    CliOptions options;
    try {
        options = parse_cli_options(args);
    } catch (const UsageError& e) {
        print_usage_error(e);
        return kUsageStatus;
    }
    if (options.mode == CliOptions::Mode::help) {
        std::cout << help_text() << std::flush;
        return 0;
    }
    if (options.mode == CliOptions::Mode::version) {
        std::cout << "octamotif " << kVersion << std::endl;
        return 0;
    }
    if (options.threads > 0) set_worker_count_override(options.threads);
    ProgressOnTerminal progress(options.progress, false);  // the job's console lines go to log.txt
    std::ostringstream summary;
    try {
        run_options_job(options, summary, progress.observer());
    } catch (const UsageError& e) {
        progress.end();
        print_usage_error(e);
        return kUsageStatus;
    }
    progress.end();  // the summary must not land on the progress line of a shared terminal
    std::cout << summary.str() << std::flush;
    return 0;
}

int run_compare(const std::vector<std::string>& args) {
    try {
        const CompareOptions options = parse_compare_options(args);
        if (options.help) {
            std::cout << compare_help_text() << std::flush;
            return 0;
        }
        run_compare_job(options, std::cout);
    } catch (const UsageError& e) {
        std::cerr << "octamotif: " << e.what() << "\n" << compare_usage_line() << std::endl;
        return kUsageStatus;
    }
    return 0;
}

}  // namespace
}  // namespace octamotif

// A fatal error ends the run with its message on standard error and exit status 1 (no core dump).
int main(int argc, char** argv) {
    try {
        if (argc > 1 && std::string(argv[1]) == "compare")
            return octamotif::run_compare(std::vector<std::string>(argv + 2, argv + argc));
        if (argc > 1) return octamotif::run_options(std::vector<std::string>(argv + 1, argv + argc));
        return octamotif::run_classic();
    } catch (const nlohmann::json::exception& e) {
        std::cout.flush();
        std::cerr << e.what() << std::endl;
    } catch (const std::bad_alloc& e) {
        std::cout.flush();
        std::cerr << "Not enough memory to run the job (" << e.what() << ")" << std::endl;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << e.what() << std::endl;
    } catch (...) {
        std::cout.flush();
        std::cerr << "unknown error" << std::endl;
    }
    return 1;
}
