#!/usr/bin/env bash
# Builds the Release tree and runs the whole CTest suite (unit, end-to-end and benchmark smoke
# tests), then builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs them there too. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${OCTAMOTIF_JOBS:-2}"

scripts/setup.sh
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOCTAMOTIF_SANITIZE=ON \
    -DOCTAMOTIF_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"
echo "test: all passed"
