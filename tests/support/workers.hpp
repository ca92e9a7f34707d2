// Test support: the worker-count override for the scope of an object, so a test can run a
// threaded step at 1, 2 and 3 workers and compare. Starts no threads itself.
#pragma once

#include <cstdint>

#include "base/run_parallel.hpp"

namespace octamotif::test_support {

// Sets the worker count for the scope of the object and restores the hardware count when it
// ends, also when the test fails or throws.
class WorkerOverride {
public:
    explicit WorkerOverride(uint32_t workers) { set_worker_count_override(workers); }
    ~WorkerOverride() { set_worker_count_override(0); }
    WorkerOverride(const WorkerOverride&) = delete;
    WorkerOverride& operator=(const WorkerOverride&) = delete;
};

}  // namespace octamotif::test_support
