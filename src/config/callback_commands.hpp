// The progress scripts a job file names, with the task name and server address each script is
// given first. Empty fields turn the scripts off.
#pragma once

#include <string>

namespace octamotif {

struct CallbackCommands {
    std::string status_command;
    std::string result_command;
    std::string finished_command;
    std::string logs_command;
    std::string task_name;
    std::string server_url;
};

}  // namespace octamotif
