/*
 * Passes each report straight on, status, result, logs and finished to the send functions with the
 * stored commands, stage and best to the process-wide progress functions. Script outcomes are
 * dropped, so a timeout does not affect later reports.
 */
#include "report/progress_reporter.hpp"

#include "report/progress.hpp"
#include "report/send_to_server.hpp"

namespace octamotif {

void ScriptProgress::status(const std::string& text) { send_status(commands_, text); }

void ScriptProgress::result(const std::string& motif, double presence, double expected, double score) {
    send_result(commands_, motif, presence, expected, score);
}

void ScriptProgress::logs(const std::string& file_path) { send_logs(commands_, file_path); }

void ScriptProgress::finished() { send_finished(commands_); }

void ScriptProgress::stage(const std::string& text) { progress_stage(text); }

void ScriptProgress::best(size_t found, double best_score) { progress_best(found, best_score); }

}  // namespace octamotif
