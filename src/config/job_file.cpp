/*
 * Reads the optional JSON job file into two separate records, one for the progress scripts and one
 * for the engine and scoring settings. Each parser opens and parses the file itself, so they can
 * be called in either order. A missing file gives plain defaults, while malformed JSON or a value
 * of the wrong type throws.
 */
#include "config/job_file.hpp"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/file_exists.hpp"

namespace octamotif {

namespace {

// One JSON value read from the start of the file; text after it is ignored.
nlohmann::json read_json_file(const std::string& file_name) {
    std::ifstream in(file_name);
    nlohmann::json value;
    in >> value;  // non-strict: stops after the first complete value
    return value;
}

// A JSON real truncated toward zero, then its low 32 bits; not-a-number and infinities give 0.
int32_t truncate_to_int32(double real) {
    if (!std::isfinite(real)) return 0;
    // Casting a double that is out of the integer's range is undefined, so the value is reduced
    // first: 4294967298.7 truncates to 4294967298 and leaves 2.
    const double wrapped = std::fmod(std::trunc(real), 4294967296.0);  // exact, |wrapped| < 2^32
    const int64_t whole = static_cast<int64_t>(wrapped);
    return static_cast<int32_t>(static_cast<uint32_t>(whole));
}

int32_t read_int32(const nlohmann::json& value) {
    // Dispatching on the stored type lets every number form wrap the same way: 5000000000 becomes
    // 705032704, and 2.9 becomes 2.
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer:
            return static_cast<int32_t>(static_cast<uint32_t>(value.get<int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
        case nlohmann::json::value_t::number_float: return truncate_to_int32(value.get<double>());
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? 1 : 0;
        default: return value.get<int32_t>();  // raises the library's type error
    }
}

}  // namespace

void parse_string(const nlohmann::json& value, const std::string& key, std::string& target,
                  const std::string& default_text) {
    if (value.is_object() && value.contains(key)) target = value.at(key).get<std::string>();
    // Applies to an absent key and to an explicit empty string alike; a non-empty text already in
    // target survives an absent key.
    if (target.empty()) target = default_text;
}

void parse_val(const nlohmann::json& value, const std::string& key, int32_t& target) {
    // Unlike parse_string, an absent key overwrites target, with 0.
    target = (value.is_object() && value.contains(key)) ? read_int32(value.at(key)) : 0;
}

CallbackCommands parse_callback_commands(const std::string& file_name) {
    CallbackCommands commands;
    // Without a file all commands stay empty. Once a file exists, even one holding {}, the four
    // script defaults below apply.
    if (file_name.empty() || !file_exists(file_name)) return commands;
    const nlohmann::json value = read_json_file(file_name);
    parse_string(value, "status_command", commands.status_command, "./send_status.sh");
    parse_string(value, "result_command", commands.result_command, "./send_result.sh");
    parse_string(value, "finished_command", commands.finished_command, "./send_finished.sh");
    parse_string(value, "logs_command", commands.logs_command, "./send_logs.sh");
    parse_string(value, "task_name", commands.task_name, "");
    parse_string(value, "server_url", commands.server_url, "");
    // Read directly so that an absent key keeps the default timeout; parse_val would set 0, which
    // means no limit.
    if (value.is_object() && value.contains("script_timeout"))
        commands.timeout_seconds = value.at("script_timeout").get<double>();
    return commands;
}

JobFileSettings parse_job_file_settings(const std::string& file_name) {
    JobFileSettings params;
    if (file_name.empty() || !file_exists(file_name)) return params;
    const nlohmann::json value = read_json_file(file_name);
    parse_val(value, "prefix_size", params.prefix_size);
    parse_val(value, "suffix_size", params.suffix_size);
    if (value.is_object() && value.contains("serialize_motifs_path"))
        params.serialize_motifs_path = value.at("serialize_motifs_path").get<std::string>();
    // The seed and shuffle keys are looked at only when a score is given; otherwise the
    // discriminative search stays disabled.
    if (value.is_object() && value.contains("score")) {
        const std::string score = value.at("score").get<std::string>();
        if (score != "fisher")
            throw std::invalid_argument(file_name + ": score '" + score +
                                        "' is not known; use fisher, or leave the key out for init.ini's score");
        DiscriminativeParams& d = params.discriminative;
        d.enabled = true;
        if (value.contains("seed")) d.seed = value.at("seed").get<uint64_t>();
        if (value.contains("shuffle_order")) d.shuffle_order = read_int32(value.at("shuffle_order"));
        if (value.contains("shuffle_copies")) d.shuffle_copies = read_int32(value.at("shuffle_copies"));
        // Tested after the optional keys are read, so defaults and given values pass through the
        // same check.
        if (d.shuffle_order < 1 || d.shuffle_order > 3 || d.shuffle_copies < 1)
            throw std::invalid_argument(file_name + ": shuffle_order must be 1 to 3 and shuffle_copies at least 1");
    }
    // Receives the whole document, not a sub-object, and runs only if the score settings were
    // accepted.
    params.input = read_input_settings(value);
    return params;
}

}  // namespace octamotif
