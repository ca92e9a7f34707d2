#include "report/script_callbacks.hpp"

#include "report/send_to_server.hpp"

namespace octamotif {

void ScriptCallbacks::status(const std::string& text) { send_status(commands_, text); }

void ScriptCallbacks::result(const std::string& motif, double presence, double expected, double score) {
    send_result(commands_, motif, presence, expected, score);
}

void ScriptCallbacks::logs(const std::string& file_path) { send_logs(commands_, file_path); }

void ScriptCallbacks::finished() { send_finished(commands_); }

}  // namespace octamotif
