/*
 * Spreads index ranges over threads and brings worker exceptions back to the caller. In
 * parallel_for the workers share one counter and one failure flag: each claims a chunk, runs the
 * body on it and claims again until the range ends or a body throws. run_parallel underneath joins
 * the threads before it rethrows.
 */
#include "base/run_parallel.hpp"

#include <algorithm>
#include <atomic>

#include <sched.h>

namespace octamotif {

namespace {
std::atomic<uint32_t> g_worker_override{0};
}

uint32_t worker_count() {
    const uint32_t forced = g_worker_override.load();
    if (forced) return forced;
    // A process held to some cores (taskset, a container's cpuset) runs one worker per core it
    // may use: more workers would only take turns on them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int usable = CPU_COUNT(&allowed);
        if (usable > 0) return static_cast<uint32_t>(usable);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw ? hw : 1;
}

void set_worker_count_override(uint32_t workers) { g_worker_override.store(workers); }

void run_parallel(uint32_t count, const std::function<void(uint32_t)>& task) {
    if (count == 0) return;
    if (count == 1) {
        task(0);
        return;
    }
    // One slot per worker, so no lock is needed; the slots are read only after the joins.
    std::vector<std::exception_ptr> errors(count);
    std::vector<std::thread> threads;
    threads.reserve(count);
    std::exception_ptr start_error;
    try {
        for (uint32_t t = 0; t < count; ++t) {
            threads.emplace_back([&, t] {
                try {
                    task(t);
                } catch (...) {
                    errors[t] = std::current_exception();
                }
            });
        }
    } catch (...) {
        // Destroying a joinable std::thread calls std::terminate, so threads already started must
        // be joined first.
        start_error = std::current_exception();  // joined below before it is rethrown
    }
    for (auto& thread : threads) thread.join();
    if (start_error) std::rethrow_exception(start_error);
    // The lowest worker index wins here, not the earliest throw.
    for (auto& error : errors)
        if (error) std::rethrow_exception(error);
}

void parallel_for(uint32_t count, uint32_t workers, uint32_t chunk,
                  const std::function<void(uint32_t, uint32_t, uint32_t)>& body) {
    SafeCounter counter(count);
    std::atomic<bool> failed{false};
    chunk = std::max<uint32_t>(chunk, 1);
    run_parallel(std::max<uint32_t>(workers, 1), [&](uint32_t w) {
        try {
            // A chunk claimed after the flag is set is dropped unrun; bodies already running
            // finish.
            for (Claim c = counter.claim(chunk); !c.empty() && !failed.load(); c = counter.claim(chunk))
                body(c.begin, c.end, w);
        } catch (...) {
            failed.store(true);
            throw;
        }
    });
}

// Neighbouring chunks share a rounded-down bound, so no gap arises: total 10 in 3 parts gives
// [0,3), [3,6), [6,10). parts must not be 0, and the bounds must fit 32 bits.
Claim even_chunk(uint64_t total, uint32_t parts, uint32_t w) {
    const uint64_t begin = total * w / parts;
    const uint64_t end = total * (w + 1) / parts;
    return Claim{static_cast<uint32_t>(begin), static_cast<uint32_t>(end)};
}

}  // namespace octamotif
