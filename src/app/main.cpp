// Program entry: reads init.ini and params.json from the working directory, prints the run
// parameters and hands the three records to the run pipeline. Takes no arguments.
#include <exception>
#include <iostream>
#include <new>

#include <nlohmann/json.hpp>

#include "config/external_params_parser.hpp"
#include "config/mivo_cuda_params_reader.hpp"
#include "finder/run_pipeline.hpp"

namespace octamotif {
namespace {

constexpr const char* kJobFile = "params.json";

int run() {
    const MivoCudaParams params = read_ini_file(_default_ini_filename);
    check_mivo_cuda_params(params, _default_ini_filename);
    print_mivo_cuda_params(params);
    const CallbackCommands commands = parse_callback_commands(kJobFile);
    CalculatorParams calculator = parse_calculator_params(kJobFile);
    calculator.log_iterations = true;  // the job file never sets it

    run_pipeline(params, commands, calculator);  // constructs the finder, runs the job
    return 0;
}

}  // namespace
}  // namespace octamotif

// A fatal error ends the run with its message on standard error and exit status 1 (no core dump).
int main() {
    try {
        return octamotif::run();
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
