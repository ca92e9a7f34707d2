// Progress of a running job on one updating terminal line: an observer of the job that shows its
// stage, counting progress and best score. Reports may come from counting workers; the terminal
// line draws from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <streambuf>
#include <string>

#include "base/job_observer.hpp"

namespace octamotif {

// Draws the progress on one line of a terminal: "octamotif: <stage>[, counting NN%]
// [, best score S] [elapsed]". Redraws at most every kRedrawInterval except on a new stage.
class TerminalProgress : public JobObserver {
public:
    explicit TerminalProgress(std::FILE* terminal);
    ~TerminalProgress() override;  // clears the line

    void stage(const std::string& text) override;
    void counting(uint64_t done, uint64_t total) override;
    void best(size_t found, double best_score) override;
    // Removes the line so other output starts at the left margin; the next report redraws it.
    void clear();

private:
    void draw_locked(bool force);

    std::FILE* terminal_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_{};
    std::string stage_;
    int counting_percent_ = -1;  // -1: no counting run in this stage
    bool has_best_ = false;
    double best_score_ = 0.0;
    bool shown_ = false;
};

// Forwards every byte to another buffer unchanged, and first clears the progress line, so a
// console line written while the progress shows on the same terminal is not mixed into it.
class ProgressClearingBuf : public std::streambuf {
public:
    ProgressClearingBuf(std::streambuf* target, TerminalProgress& progress) : target_(target), progress_(progress) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* target_;
    TerminalProgress& progress_;
};

}  // namespace octamotif
