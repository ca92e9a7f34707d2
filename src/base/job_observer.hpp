// What a running job tells the outside: its stage, counting progress, best score, each found
// motif, the results file, the end of the task, and status texts. The job gets one observer
// and passes it down; nothing reports through process-wide state. counting() may come from
// counting workers at once, every other call from the thread that runs the job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace octamotif {

// Every call does nothing unless an implementation overrides it.
class JobObserver {
public:
    virtual ~JobObserver() = default;
    // A new stage of the job ("generating candidates", "iteration 3").
    virtual void stage(const std::string& /*text*/) {}
    // done of total candidates counted in the running counting run; any thread.
    virtual void counting(uint64_t /*done*/, uint64_t /*total*/) {}
    // The selection of an iteration finished with `found` motifs so far and the best score.
    virtual void best(size_t /*found*/, double /*best_score*/) {}
    // A found motif: its text, its share in the positive set (%), the expected share (%), its score.
    virtual void result(const std::string& /*motif*/, double /*presence*/, double /*expected*/, double /*score*/) {}
    // The results file is written (again) at file_path.
    virtual void logs(const std::string& /*file_path*/) {}
    // The search is over.
    virtual void finished() {}
    // A status text of the task ("starting", "filter motifs").
    virtual void status(const std::string& /*text*/) {}
};

// The observer that does nothing.
JobObserver& no_observer();

// Passes every call to each observer in the given order. The observers outlive it.
class FanOutObserver : public JobObserver {
public:
    FanOutObserver(std::initializer_list<JobObserver*> observers) : observers_(observers) {}

    void stage(const std::string& text) override;
    void counting(uint64_t done, uint64_t total) override;
    void best(size_t found, double best_score) override;
    void result(const std::string& motif, double presence, double expected, double score) override;
    void logs(const std::string& file_path) override;
    void finished() override;
    void status(const std::string& text) override;

private:
    std::vector<JobObserver*> observers_;
};

}  // namespace octamotif
