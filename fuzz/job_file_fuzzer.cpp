// Fuzzes the job-file parser: any input gives the two records or one of the JSON library's
// parse and type errors.
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "config/job_file.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace octamotif;
    const std::string& path = fuzzing::scratch().hold(data, size);
    try {
        const CallbackCommands commands = parse_callback_commands(path);
        if (commands.status_command.empty() || commands.result_command.empty() || commands.finished_command.empty() ||
            commands.logs_command.empty())
            std::abort();  // an existing file always fills the four script defaults
    } catch (const nlohmann::json::exception&) {}
    try {
        const JobFileSettings params = parse_job_file_settings(path);
        if (params.log_iterations) std::abort();
    } catch (const nlohmann::json::exception&) {}
    return 0;
}
