// The progress scripts a job file names, with the task name and server address each script is
// given first, and how long a script may run. Empty fields turn the scripts off.
#pragma once

#include <string>

namespace octamotif {

inline constexpr double kDefaultScriptTimeout = 30.0;  // seconds

struct CallbackCommands {
    std::string status_command;
    std::string result_command;
    std::string finished_command;
    std::string logs_command;
    std::string task_name;
    std::string server_url;
    // A script still running after this many seconds is stopped, with its process group; 0 or
    // below: no limit.
    double timeout_seconds = kDefaultScriptTimeout;
};

}  // namespace octamotif
