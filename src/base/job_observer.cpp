/*
 * Provides one shared observer that ignores events, and a fan-out that forwards each event to its
 * observers in list order on the calling thread. It takes no lock, so counting() can reach one
 * observer from several workers at once. The list's pointers must not be null.
 */
#include "base/job_observer.hpp"

namespace octamotif {

JobObserver& no_observer() {
    // Can be shared by all callers because JobObserver has no data.
    static JobObserver none;
    return none;
}

void FanOutObserver::stage(const std::string& text) {
    for (JobObserver* o : observers_) o->stage(text);
}

void FanOutObserver::counting(uint64_t done, uint64_t total) {
    for (JobObserver* o : observers_) o->counting(done, total);
}

void FanOutObserver::best(size_t found, double best_score) {
    for (JobObserver* o : observers_) o->best(found, best_score);
}

void FanOutObserver::result(const std::string& motif, double presence, double expected, double score) {
    for (JobObserver* o : observers_) o->result(motif, presence, expected, score);
}

void FanOutObserver::logs(const std::string& file_path) {
    for (JobObserver* o : observers_) o->logs(file_path);
}

void FanOutObserver::finished() {
    for (JobObserver* o : observers_) o->finished();
}

void FanOutObserver::status(const std::string& text) {
    for (JobObserver* o : observers_) o->status(text);
}

}  // namespace octamotif
