// The one parallel helper of the system: parallel_for runs a loop body over an index range on a
// given number of workers that claim chunks of it. It is built from run_parallel (start the
// workers, join them all) and SafeCounter (hand out contiguous chunks under a mutex).
// worker_count() is the number of cores the process may run on, overridable in one place (tests, and the
// options mode's --threads).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace octamotif {

// Cores the process may run on (its affinity mask; else the hardware threads the platform
// reports, and 1 when it reports none), unless overridden.
uint32_t worker_count();
// 0 removes the override. Tests use it to compare results across worker counts; the options
// mode's entry sets it from --threads before the job starts.
void set_worker_count_override(uint32_t workers);

// Runs task(t) for t = 0 .. count-1, each on its own thread (inline when count is 1), and
// returns when all have finished. The first exception raised by a worker is rethrown here
// after every worker has been joined.
void run_parallel(uint32_t count, const std::function<void(uint32_t)>& task);

struct Claim {
    uint32_t begin;
    uint32_t end;
    bool empty() const { return end <= begin; }
};

// Work cursor of one parallel loop; claims are handed out in ascending index order.
struct SafeCounter {
    explicit SafeCounter(uint32_t limit_value, uint32_t start = 0) : position(start), limit(limit_value) {}
    Claim claim(uint32_t chunk) {
        std::lock_guard<std::mutex> lock(mutex);
        const uint32_t begin = position;
        uint64_t end = static_cast<uint64_t>(begin) + chunk;
        if (end > limit) end = limit;
        if (end > position) position = static_cast<uint32_t>(end);
        return Claim{begin, static_cast<uint32_t>(end)};
    }
    std::mutex mutex;
    uint32_t position;
    uint32_t limit;
};

// Runs body(begin, end, worker) over [0, count): `workers` workers (one runs inline on the calling
// thread) claim chunks of `chunk` indices in ascending order until the range is done, so every
// index is covered once; `worker` (0 .. workers-1) indexes per-worker scratch. A chunk of 0 counts
// as 1. After a body throws, no further chunk is started; the first exception is rethrown here
// once every worker has been joined.
void parallel_for(uint32_t count, uint32_t workers, uint32_t chunk,
                  const std::function<void(uint32_t begin, uint32_t end, uint32_t worker)>& body);

// The chunk that gives each of `workers` workers one share of [0, total), the last one shorter.
inline uint32_t even_share(uint64_t total, uint32_t workers) {
    const uint64_t parts = workers == 0 ? 1 : workers;
    return static_cast<uint32_t>((total + parts - 1) / parts);
}

// Splits [0, total) into `parts` contiguous ascending chunks covering it once; chunk w.
Claim even_chunk(uint64_t total, uint32_t parts, uint32_t w);

}  // namespace octamotif
