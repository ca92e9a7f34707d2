// Progress callbacks: each report runs one configured script with the server address and the
// task name as its first arguments, directly (no shell), and waits for it. No threads.
#pragma once

#include <string>
#include <vector>

#include "config/callback_commands.hpp"

namespace octamotif {

void send_status(const CallbackCommands& commands, const std::string& status);
// Motif text, then its share in the positive set (%), the expected share (%) and its score.
void send_result(const CallbackCommands& commands, const std::string& motif, double presence, double expected,
                 double score);
void send_logs(const CallbackCommands& commands, const std::string& file_path);
void send_finished(const CallbackCommands& commands);

// Runs script with argument 0 = script and the given arguments, when the script exists and
// server address and task name are set; waits for it. Never reports a failure.
void run_report_script(const CallbackCommands& commands, const std::string& script,
                       const std::vector<std::string>& arguments);
// A double as a default output stream writes it: six significant digits (33.3333, 1e-06).
std::string format_value(double value);

}  // namespace octamotif
