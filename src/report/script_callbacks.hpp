// The progress scripts of a job file as an observer of the job: status texts, each found motif,
// the results file handed over and the end of the task go to the configured scripts (nothing
// when the job file names no task or server). Called from the main thread only.
#pragma once

#include <string>

#include "base/job_observer.hpp"
#include "config/callback_commands.hpp"

namespace octamotif {

class ScriptCallbacks : public JobObserver {
public:
    explicit ScriptCallbacks(const CallbackCommands& commands) : commands_(commands) {}
    void status(const std::string& text) override;
    void result(const std::string& motif, double presence, double expected, double score) override;
    void logs(const std::string& file_path) override;
    void finished() override;

private:
    CallbackCommands commands_;
};

}  // namespace octamotif
