/*
 * Runs the configured script for each report through one gate, call(), which remembers the scripts
 * that timed out and skips them from then on.
 */
#include "report/script_callbacks.hpp"

#include <iostream>

namespace octamotif {

void ScriptCallbacks::call(const std::string& script, const std::function<ScriptOutcome()>& run) {
    // The key is the script's path, not the kind of report: if two commands name the same file, a
    // timeout in one silences both.
    if (timed_out_.count(script) != 0) {
        // One timeout per dead server, not one per call.
        if (said_skipped_.insert(script).second)
            std::cerr << "Warning: progress script " << script << " is not run again in this job: it timed out before"
                      << std::endl;
        return;
    }
    // Only a timeout bars a script; one that was not run is tried again at the next report.
    if (run() == ScriptOutcome::timed_out) timed_out_.insert(script);
}

void ScriptCallbacks::status(const std::string& text) {
    call(commands_.status_command, [&] { return send_status(commands_, text); });
}

void ScriptCallbacks::result(const std::string& motif, double presence, double expected, double score) {
    call(commands_.result_command, [&] { return send_result(commands_, motif, presence, expected, score); });
}

void ScriptCallbacks::logs(const std::string& file_path) {
    call(commands_.logs_command, [&] { return send_logs(commands_, file_path); });
}

void ScriptCallbacks::finished() {
    call(commands_.finished_command, [&] { return send_finished(commands_); });
}

}  // namespace octamotif
