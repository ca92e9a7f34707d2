// The parallel-loop helper on its own: every worker runs once, a worker's exception reaches the
// caller only after every worker has finished, and the shared work cursor hands out each index
// of its range exactly once, in ascending order per worker; the default worker count follows the
// cores a thread may use. Starts threads (run under
// ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "base/run_parallel.hpp"
#include "support/threaded.hpp"

using namespace octamotif;

namespace {

// What a failing worker throws: its own index, to tell which exception reached the caller.
struct WorkerError {
    uint32_t worker;
};

bool contains(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

THREADED_TEST(RunParallel, WorkersExceptionReachesTheCallerAfterEveryWorkerFinished) {
    struct Case {
        uint32_t count;
        std::vector<uint32_t> throwers;
    };
    const std::vector<Case> cases = {
        {0, {}}, {1, {}}, {1, {0}}, {3, {}}, {3, {0}}, {3, {1}}, {3, {2}}, {3, {0, 2}}, {5, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " workers, " + std::to_string(c.throwers.size()) + " throwing");
        std::vector<int> started(c.count, 0), finished(c.count, 0);  // one slot per worker
        std::atomic<bool> thrown{false};
        bool caught = false;
        try {
            run_parallel(c.count, [&](uint32_t w) {
                ++started[w];
                if (contains(c.throwers, w)) {
                    thrown.store(true);
                    throw WorkerError{w};
                }
                // The others finish only after a worker has thrown, and then take a while: a
                // caller that rethrew before joining would find them unfinished.
                if (!c.throwers.empty()) {
                    while (!thrown.load()) std::this_thread::yield();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                ++finished[w];
            });
        } catch (const WorkerError& error) {
            caught = true;
            EXPECT_TRUE(contains(c.throwers, error.worker)) << "worker " << error.worker;
        }
        EXPECT_EQ(caught, !c.throwers.empty());
        for (uint32_t w = 0; w < c.count; ++w) {
            EXPECT_EQ(started[w], 1) << "worker " << w;
            EXPECT_EQ(finished[w], contains(c.throwers, w) ? 0 : 1) << "worker " << w;
        }
    }
}

THREADED_TEST(RunParallel, WorkerIndicesAreZeroToCountOnSeparateThreads) {
    for (const uint32_t count : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(count) + " workers");
        std::vector<std::thread::id> ids(count);
        run_parallel(count, [&](uint32_t w) { ids[w] = std::this_thread::get_id(); });
        if (count == 1) {
            EXPECT_EQ(ids[0], std::this_thread::get_id()) << "one worker runs inline";
            continue;
        }
        std::vector<std::thread::id> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "each worker has its own thread";
        EXPECT_EQ(std::find(ids.begin(), ids.end(), std::thread::id()), ids.end()) << "every index ran";
    }
}

// Workers claim chunks until the cursor runs dry; together they must cover [start, limit) exactly
// once, each one's claims ascending, every claim a whole chunk except the one that ends at limit,
// and every claim after the end empty.
THREADED_TEST(SafeCounter, WorkersClaimEveryIndexOnceInAscendingChunks) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    struct Case {
        const char* name;
        uint32_t limit;
        uint32_t start;
        uint32_t chunk;
        uint32_t workers;
    };
    const std::vector<Case> cases = {
        {"even chunks", 120, 0, 10, 3},
        {"uneven last chunk", 100, 0, 7, 3},
        {"chunk of one", 500, 0, 1, 4},
        {"chunk larger than the rest", 10, 0, 1000, 3},
        {"start inside the range", 60, 55, 4, 2},
        {"start at limit", 50, 50, 8, 3},
        {"empty range", 0, 0, 5, 2},
        {"chunk past the largest index", kMax, kMax - 20, kMax, 3},
        {"near the largest index", kMax, kMax - 100, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SafeCounter counter(c.limit, c.start);
        std::vector<std::vector<Claim>> claims(c.workers);  // per worker, in claim order
        run_parallel(c.workers, [&](uint32_t w) {
            for (;;) {
                const Claim claim = counter.claim(c.chunk);
                claims[w].push_back(claim);
                if (claim.empty()) return;
            }
        });
        std::vector<Claim> all;
        for (uint32_t w = 0; w < c.workers; ++w) {
            ASSERT_FALSE(claims[w].empty());
            const Claim last = claims[w].back();
            EXPECT_TRUE(last.empty());
            EXPECT_EQ(last.begin, c.limit) << "worker " << w << ": a claim after the end starts at limit";
            for (size_t i = 0; i + 1 < claims[w].size(); ++i) {
                const Claim claim = claims[w][i];
                EXPECT_FALSE(claim.empty()) << "worker " << w << " claim " << i;
                if (i > 0) {
                    EXPECT_GE(claim.begin, claims[w][i - 1].end) << "worker " << w << " claim " << i;
                }
                all.push_back(claim);
            }
        }
        std::sort(all.begin(), all.end(), [](const Claim& a, const Claim& b) { return a.begin < b.begin; });
        uint64_t next = c.start;
        for (const Claim& claim : all) {
            ASSERT_EQ(claim.begin, next) << "claims must neither overlap nor leave a gap";
            const uint64_t size = static_cast<uint64_t>(claim.end) - claim.begin;
            if (claim.end == c.limit) {
                EXPECT_LE(size, c.chunk);
            } else {
                EXPECT_EQ(size, c.chunk) << "claim at " << claim.begin;
            }
            next = claim.end;
        }
        EXPECT_EQ(next, std::max(c.start, c.limit)) << "claims reach limit";
    }
}

// The loop helper the code uses: with 1, 2 and 3 workers (and more workers than chunks) every
// index is handed out once, in chunks of the given size ending at the range's end, each worker's
// chunks ascending, the worker index within range, and one worker runs on the calling thread.
THREADED_TEST(ParallelFor, CoversTheRangeOnceInChunksForAnyWorkerCount) {
    struct Case {
        uint32_t count;
        uint32_t chunk;
    };
    const std::vector<Case> cases = {{0, 5}, {1, 1}, {100, 7}, {120, 10}, {500, 1}, {10, 1000}, {37, 0}};
    for (const Case& c : cases) {
        for (const uint32_t workers : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(c.count) + " indices, chunk " + std::to_string(c.chunk) + ", " +
                         std::to_string(workers) + " workers");
            std::vector<std::atomic<int>> seen(c.count);
            std::vector<std::vector<Claim>> chunks(workers);  // per worker, in order
            std::vector<std::thread::id> threads(workers);
            parallel_for(c.count, workers, c.chunk, [&](uint32_t begin, uint32_t end, uint32_t w) {
                ASSERT_LT(w, workers);
                threads[w] = std::this_thread::get_id();
                chunks[w].push_back(Claim{begin, end});
                for (uint32_t i = begin; i < end; ++i) ++seen[i];
            });
            for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i].load(), 1) << "index " << i;
            const uint32_t size = std::max<uint32_t>(c.chunk, 1);
            for (uint32_t w = 0; w < workers; ++w) {
                for (size_t k = 0; k < chunks[w].size(); ++k) {
                    const Claim claim = chunks[w][k];
                    EXPECT_EQ(claim.begin % size, 0u) << "worker " << w;
                    EXPECT_EQ(claim.end, std::min(claim.begin + size, c.count)) << "worker " << w;
                    if (k > 0) {
                        EXPECT_GT(claim.begin, chunks[w][k - 1].begin) << "worker " << w;
                    }
                }
            }
            if (workers == 1 && c.count > 0) {
                EXPECT_EQ(threads[0], std::this_thread::get_id()) << "one worker runs inline";
            }
        }
    }
}

// An exception thrown by a body reaches the caller after every worker has been joined: the others
// finish the chunk they are in first.
THREADED_TEST(ParallelFor, ExceptionReachesTheCallerAfterEveryWorkerFinished) {
    for (const uint32_t workers : {1u, 2u, 3u}) {
        for (const uint32_t thrower : {0u, 5u, 99u}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, chunk " + std::to_string(thrower) + " throws");
            std::atomic<int> running{0};
            bool caught = false;
            try {
                parallel_for(100, workers, 1, [&](uint32_t begin, uint32_t, uint32_t) {
                    ++running;
                    if (begin == thrower) {
                        --running;
                        throw WorkerError{begin};
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    --running;
                });
            } catch (const WorkerError& error) {
                caught = true;
                EXPECT_EQ(error.worker, thrower);
            }
            EXPECT_TRUE(caught);
            EXPECT_EQ(running.load(), 0) << "a body was still running when the exception arrived";
        }
    }
}

// The same sums per index for any worker count: per-worker scratch indexed by worker.
THREADED_TEST(ParallelFor, PerWorkerScratchGivesTheSameResultForAnyWorkerCount) {
    const uint32_t seed = 777;
    std::mt19937 rng(seed);
    std::vector<uint32_t> values(10000);
    for (auto& v : values) v = rng() % 1000;
    std::vector<uint64_t> reference;
    for (const uint32_t workers : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(workers) + " workers");
        std::vector<std::vector<uint64_t>> scratch(workers);
        std::vector<uint64_t> out(values.size());
        parallel_for(static_cast<uint32_t>(values.size()), workers, 64, [&](uint32_t begin, uint32_t end, uint32_t w) {
            std::vector<uint64_t>& mine = scratch[w];
            mine.assign(end - begin, 0);
            for (uint32_t i = begin; i < end; ++i) mine[i - begin] = uint64_t{values[i]} * values[i] + i;
            std::copy(mine.begin(), mine.end(), out.begin() + begin);
        });
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(out, reference);
    }
}

// A thread held to some cores counts one worker per core it may use, and the override still
// wins; each case runs on a thread of its own so that the test process keeps its cores.
THREADED_TEST(WorkerCount, FollowsTheCoresTheThreadMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    std::vector<int> usable;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) usable.push_back(cpu);
    struct Case {
        size_t cores;
        uint32_t override_workers;
        uint32_t expected;
    };
    const Case cases[] = {{1, 0, 1}, {2, 0, 2}, {usable.size(), 0, static_cast<uint32_t>(usable.size())}, {1, 5, 5}};
    for (const Case& c : cases) {
        if (c.cores > usable.size()) continue;
        SCOPED_TRACE(std::to_string(c.cores) + " cores, override " + std::to_string(c.override_workers));
        uint32_t seen = 0;
        int set_result = -1;
        std::thread probe([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < c.cores; ++i) CPU_SET(usable[i], &some);
            set_result = sched_setaffinity(0, sizeof(some), &some);
            set_worker_count_override(c.override_workers);
            seen = worker_count();
            set_worker_count_override(0);
        });
        probe.join();
        ASSERT_EQ(set_result, 0);
        EXPECT_EQ(seen, c.expected);
    }
}
