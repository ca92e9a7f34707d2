// Progress of a running job on one updating terminal line. The finder and the counting runs
// report through the process-wide sink, which does nothing until the entry installs one.
// Reports may come from counting workers; the terminal line draws from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <streambuf>
#include <string>

namespace octamotif {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // A new stage of the job ("generating candidates", "iteration 3"); main thread.
    virtual void stage(const std::string& text) = 0;
    // done of total candidates counted in the running counting run; any thread.
    virtual void counting(uint64_t done, uint64_t total) = 0;
    // The selection of an iteration finished with found motifs so far and the best score.
    virtual void best(size_t found, double best_score) = 0;
};

// Installs the sink the reports below go to (null: none). The caller keeps it alive.
void set_progress_sink(ProgressSink* sink);
void progress_stage(const std::string& text);
void progress_counting(uint64_t done, uint64_t total);
void progress_best(size_t found, double best_score);

// Draws the progress on one line of a terminal: "octamotif: <stage>[, counting NN%]
// [, best score S] [elapsed]". Redraws at most every kRedrawInterval except on a new stage.
class TerminalProgress : public ProgressSink {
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
