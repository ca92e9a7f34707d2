// Job file params.json: progress script paths with task and server, and counting-engine
// sizes with the candidate cache path.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "config/callback_commands.hpp"
#include "input/set_input.hpp"

namespace octamotif {

inline constexpr const char* kJobFileName = "params.json";

inline constexpr uint64_t kDefaultShuffleSeed = 1985;
inline constexpr int32_t kDefaultShuffleOrder = 2;  // dinucleotides
inline constexpr int32_t kDefaultShuffleCopies = 1;

// The discriminative search (job file key "score": "fisher"): words scored by Fisher's exact
// test against the control set, init.ini's contrast file, or else shuffled copies of the
// positives ("seed", "shuffle_order", "shuffle_copies").
struct DiscriminativeParams {
    bool enabled = false;
    uint64_t seed = kDefaultShuffleSeed;
    int32_t shuffle_order = kDefaultShuffleOrder;
    int32_t shuffle_copies = kDefaultShuffleCopies;
};

struct JobFileSettings {
    int32_t prefix_size = 0;  // 0: the finder chooses
    int32_t suffix_size = 0;  // 0: the finder chooses
    std::string serialize_motifs_path;
    bool log_iterations = false;
    DiscriminativeParams discriminative;
    InputSettings input;  // where the sets come from and which letters are left out
};

CallbackCommands parse_callback_commands(const std::string& file_name);
JobFileSettings parse_job_file_settings(const std::string& file_name);
void parse_string(const nlohmann::json& value, const std::string& key, std::string& target,
                  const std::string& default_text);
void parse_val(const nlohmann::json& value, const std::string& key, int32_t& target);

}  // namespace octamotif
