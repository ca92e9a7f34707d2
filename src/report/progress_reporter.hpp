// The one way a job reports its progress: the status stages and results of the progress scripts,
// each found motif, the results file handed over, the end of the task, and the stages and best
// scores a terminal progress line shows. ScriptProgress passes the first to the configured
// progress scripts and the others to the terminal line, when the entry installed one.
// Called from the main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "report/callback_commands.hpp"

namespace octamotif {

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void status(const std::string& text) = 0;
    // Motif text, its share in the positive set (%), the expected share (%) and its score.
    virtual void result(const std::string& motif, double presence, double expected, double score) = 0;
    virtual void logs(const std::string& file_path) = 0;
    virtual void finished() = 0;
    // What the job does now ("iteration 3") and the best score of the latest selection.
    virtual void stage(const std::string& text) = 0;
    virtual void best(size_t found, double best_score) = 0;
};

// Runs the progress scripts of the job file (nothing when it names no task or server).
class ScriptProgress : public ProgressReporter {
public:
    explicit ScriptProgress(const CallbackCommands& commands) : commands_(commands) {}
    void status(const std::string& text) override;
    void result(const std::string& motif, double presence, double expected, double score) override;
    void logs(const std::string& file_path) override;
    void finished() override;
    void stage(const std::string& text) override;
    void best(size_t found, double best_score) override;

private:
    CallbackCommands commands_;
};

}  // namespace octamotif
