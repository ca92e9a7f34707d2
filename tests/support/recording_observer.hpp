// Test support: an observer of a job that records every call as one line of text ("stage
// iteration 1", "counting 10/20"), in call order. Counting reports may come from several
// workers at once; the record is guarded. Starts no threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/job_observer.hpp"

namespace octamotif::test_support {

class RecordingObserver : public JobObserver {
public:
    void stage(const std::string& text) override { add("stage " + text); }
    void counting(uint64_t done, uint64_t total) override {
        add("counting " + std::to_string(done) + "/" + std::to_string(total));
    }
    void best(size_t found, double best_score) override {
        add("best " + std::to_string(found) + " " + std::to_string(best_score));
    }
    void result(const std::string& motif, double presence, double expected, double score) override {
        add("result " + motif + " " + std::to_string(presence) + " " + std::to_string(expected) + " " +
            std::to_string(score));
    }
    void logs(const std::string& file_path) override { add("logs " + file_path); }
    void finished() override { add("finished"); }
    void status(const std::string& text) override { add("status " + text); }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The recorded lines that start with `kind` and a space, in order.
    std::vector<std::string> calls_of(const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& call : calls())
            if (call.rfind(kind + " ", 0) == 0 || call == kind) out.push_back(call);
        return out;
    }

private:
    void add(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace octamotif::test_support
