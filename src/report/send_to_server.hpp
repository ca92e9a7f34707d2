// Progress callbacks: each report runs one configured script with the server address and the
// task name as its first arguments, directly (no shell), in a process group of its own, and
// waits for it up to the commands' timeout. No threads.
#pragma once

#include <string>
#include <vector>

#include "config/callback_commands.hpp"

namespace octamotif {

// What became of one script call.
enum class ScriptOutcome {
    not_run,    // switched off, missing or not startable: skipped silently
    ran,        // ended by itself (its exit status is not looked at)
    timed_out,  // still running at the timeout: its process group was killed
};

ScriptOutcome send_status(const CallbackCommands& commands, const std::string& status);
// Motif text, then its share in the positive set (%), the expected share (%) and its score.
ScriptOutcome send_result(const CallbackCommands& commands, const std::string& motif, double presence, double expected,
                          double score);
ScriptOutcome send_logs(const CallbackCommands& commands, const std::string& file_path);
ScriptOutcome send_finished(const CallbackCommands& commands);

// Runs script with argument 0 = script and the given arguments, when the script exists and
// server address and task name are set; waits for it up to commands.timeout_seconds, then kills
// its process group (and prints a warning naming the script). Throws nothing.
ScriptOutcome run_report_script(const CallbackCommands& commands, const std::string& script,
                                const std::vector<std::string>& arguments);
// A double as a default output stream writes it: six significant digits (33.3333, 1e-06).
std::string format_value(double value);

}  // namespace octamotif
