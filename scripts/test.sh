#!/usr/bin/env bash
# Checks the formatting of the tree (clang-format) and runs the small .clang-tidy set on the C++
# files this branch changes against main (OCTAMOTIF_TIDY_BASE; "all" for the whole tree). Builds
# the Release tree (warnings as errors, every header also compiled on its own) and runs the whole
# CTest suite (unit, end-to-end and benchmark smoke tests), then builds the unit tests
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs them there too;
# runs each fuzz harness briefly over its seed and regression inputs, and the threaded tests
# under ThreadSanitizer (clang, build-tsan/, the tests labelled "threaded" only).
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# Builds and tests run side by side on the machine's cores (at most 8; OCTAMOTIF_JOBS overrides).
cores=$(nproc 2>/dev/null || echo 2)
export OCTAMOTIF_JOBS="${OCTAMOTIF_JOBS:-$((cores < 8 ? cores : 8))}"
jobs=$OCTAMOTIF_JOBS

scripts/setup.sh --tests
git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

# Warnings fail the builds of this script (and so CI); a plain build only shows them.
cmake -S . -B build -DOCTAMOTIF_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j"$jobs"
tidy_base="${OCTAMOTIF_TIDY_BASE:-main}"
if [ "$tidy_base" = all ]; then
    tidy_files=$(git ls-files -- 'src/*.cpp' 'tests/*.cpp')
else
    tidy_files=$( (git diff --name-only --diff-filter=d "$(git merge-base HEAD "$tidy_base")" -- 'src/*.cpp' 'tests/*.cpp'
                   git ls-files -o --exclude-standard -- 'src/*.cpp' 'tests/*.cpp') | sort -u)
fi
if [ -n "$tidy_files" ]; then
    # shellcheck disable=SC2086
    run-clang-tidy -quiet -j "$jobs" -p build $tidy_files
fi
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
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
    -L threaded
echo "test: all passed"
