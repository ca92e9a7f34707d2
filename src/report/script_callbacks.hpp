// The progress scripts of a job file as an observer of the job: status texts, each found motif,
// the results file handed over and the end of the task go to the configured scripts (nothing
// when the job file names no task or server). A script that timed out is not run again in the
// job: the first call it misses says so once. Called from the main thread only.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "base/job_observer.hpp"
#include "config/callback_commands.hpp"
#include "report/send_to_server.hpp"

namespace octamotif {

class ScriptCallbacks : public JobObserver {
public:
    explicit ScriptCallbacks(const CallbackCommands& commands) : commands_(commands) {}
    void status(const std::string& text) override;
    void result(const std::string& motif, double presence, double expected, double score) override;
    void logs(const std::string& file_path) override;
    void finished() override;

private:
    // Makes the call unless script timed out before.
    void call(const std::string& script, const std::function<ScriptOutcome()>& run);

    CallbackCommands commands_;
    std::set<std::string> timed_out_;     // scripts stopped at the timeout
    std::set<std::string> said_skipped_;  // of those, the ones whose skipping was reported
};

}  // namespace octamotif
