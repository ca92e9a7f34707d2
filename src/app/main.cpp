// Program entry. Without arguments: reads init.ini and params.json from the working directory,
// prints the run parameters and hands the three records to the run pipeline. With arguments:
// the options mode (octamotif --help), a job in an output directory of its own.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli_options.hpp"
#include "app/options_job.hpp"
#include "config/external_params_parser.hpp"
#include "config/mivo_cuda_params_reader.hpp"
#include "finder/run_pipeline.hpp"
#include "report/progress.hpp"

namespace octamotif {
namespace {

constexpr const char* kJobFile = "params.json";

int run_classic() {
    const MivoCudaParams params = read_ini_file(_default_ini_filename);
    print_mivo_cuda_params(params);
    const CallbackCommands commands = parse_callback_commands(kJobFile);
    CalculatorParams calculator = parse_calculator_params(kJobFile);
    calculator.log_iterations = true;  // the job file never sets it

    run_pipeline(params, commands, calculator);  // constructs the finder, runs the job
    return 0;
}

int run_options(const std::vector<std::string>& args) {
    CliOptions options;
    try {
        options = parse_cli_options(args);
    } catch (const UsageError& e) {
        std::cerr << "octamotif: " << e.what() << "\n" << usage_line() << std::endl;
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
    std::unique_ptr<TerminalProgress> progress;
    if (options.progress && isatty(STDERR_FILENO)) {
        progress = std::make_unique<TerminalProgress>(stderr);
        set_progress_sink(progress.get());
    }
    try {
        // The summary waits until the progress line is gone from a terminal it may share.
        std::ostringstream summary;
        const int status = run_options_job(options, summary);
        set_progress_sink(nullptr);
        progress.reset();
        std::cout << summary.str() << std::flush;
        return status;
    } catch (const UsageError& e) {
        set_progress_sink(nullptr);
        progress.reset();
        std::cerr << "octamotif: " << e.what() << "\n" << usage_line() << std::endl;
        return kUsageStatus;
    } catch (...) {
        set_progress_sink(nullptr);
        throw;
    }
}

}  // namespace
}  // namespace octamotif

// A fatal error ends the run with its message on standard error and exit status 1 (no core dump).
int main(int argc, char** argv) {
    using namespace octamotif;
    // Progress shows only on a terminal; console lines on the same terminal clear it first.
    std::unique_ptr<TerminalProgress> progress;
    std::unique_ptr<ProgressClearingBuf> clearing;
    std::streambuf* const console = std::cout.rdbuf();
    try {
        if (argc > 1) return run_options(std::vector<std::string>(argv + 1, argv + argc));
        if (isatty(STDERR_FILENO)) {
            progress = std::make_unique<TerminalProgress>(stderr);
            set_progress_sink(progress.get());
            if (isatty(STDOUT_FILENO)) {
                clearing = std::make_unique<ProgressClearingBuf>(console, *progress);
                std::cout.rdbuf(clearing.get());
            }
        }
        const int status = run_classic();
        set_progress_sink(nullptr);
        std::cout.rdbuf(console);
        return status;
    } catch (const nlohmann::json::exception& e) {
        set_progress_sink(nullptr);
        std::cout.rdbuf(console);
        progress.reset();
        std::cout.flush();
        std::cerr << e.what() << std::endl;
    } catch (const std::exception& e) {
        set_progress_sink(nullptr);
        std::cout.rdbuf(console);
        progress.reset();
        std::cout.flush();
        std::cerr << e.what() << std::endl;
    } catch (...) {
        set_progress_sink(nullptr);
        std::cout.rdbuf(console);
        progress.reset();
        std::cout.flush();
        std::cerr << "unknown error" << std::endl;
    }
    return 1;
}
