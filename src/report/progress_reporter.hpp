// The one way a job reports its progress: stages, each found motif, the results file handed over
// and the end of the task. ScriptProgress passes them to the configured progress scripts.
// Called from the main thread only.
#pragma once

#include <string>

#include "config/external_params_parser.hpp"

namespace octamotif {

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void status(const std::string& text) = 0;
    // Motif text, its share in the positive set (%), the expected share (%) and its score.
    virtual void result(const std::string& motif, double presence, double expected, double score) = 0;
    virtual void logs(const std::string& file_path) = 0;
    virtual void finished() = 0;
};

// Runs the progress scripts of the job file (nothing when it names no task or server).
class ScriptProgress : public ProgressReporter {
public:
    explicit ScriptProgress(const CallbackCommands& commands) : commands_(commands) {}
    void status(const std::string& text) override;
    void result(const std::string& motif, double presence, double expected, double score) override;
    void logs(const std::string& file_path) override;
    void finished() override;

private:
    CallbackCommands commands_;
};

}  // namespace octamotif
