#!/usr/bin/env bash
# Builds the Release tree (warnings as errors, every header also compiled on its own) and runs
# the whole CTest suite (unit, end-to-end and benchmark smoke tests), then builds the unit tests
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs them there too;
# runs each fuzz harness briefly over its seed and regression inputs, and the threaded tests
# under ThreadSanitizer (clang, build-tsan/, test binary only).
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${OCTAMOTIF_JOBS:-2}"

scripts/setup.sh
# Warnings fail the builds of this script (and so CI); a plain build only shows them.
cmake -S . -B build -DOCTAMOTIF_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
cmake --build build -j"$jobs" --target header_check
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOCTAMOTIF_SANITIZE=ON \
    -DOCTAMOTIF_BENCH=OFF -DOCTAMOTIF_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

# A few seconds per harness: the seed corpus with the kept regression inputs, then new inputs.
scripts/fuzz.sh "${OCTAMOTIF_FUZZ_SECONDS:-5}"

# The threaded steps (generation, filters, preparation, counting, masking, selection) under
# ThreadSanitizer, on their small tests only: everything runs many times slower there.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_CXX_COMPILER=clang++ -DOCTAMOTIF_TSAN=ON -DOCTAMOTIF_BENCH=OFF -DOCTAMOTIF_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target octamotif_tests
threaded="Threaded.*:CountingRuns.*:BoundsTable.SameTableForAnyWorkerCount"
threaded+=":ContrastFilter.MatchesPlainLoopForEveryWorkerCount"
threaded+=":ScoreFilter.MatchesPlainLoopWithCountsAlignedForEveryWorkerCount:ScoreFilter.LongListsWithBandsMatchThePlainTests"
threaded+=":FinderJob.IncrementalCountsEqualFreshFullCounts:FirstSweep.SurvivorsMatchAPlainFilterAtAnyWorkerCount"
threaded+=":RunParallel.*:SafeCounter.*"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/octamotif_tests --gtest_filter="$threaded" \
    --gtest_brief=1
echo "test: all passed"
