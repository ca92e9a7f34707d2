#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for the given number of seconds over its seed corpus, one after the
# other. Usage: scripts/fuzz.sh [seconds per harness, default 60] [harness names...]
# Harness names: fasta ini job_file vector_file motif_file peaks (default: all six). New inputs that widen
# coverage go to build-fuzz/corpus/<name>/, so the seed corpus in fuzz/corpus/ stays small;
# a crash, leak or timeout leaves its input as build-fuzz/artifacts/<name>/crash-* (or leak-*,
# timeout-*) and makes the script fail. Keep such an input as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
names=("$@")
((${#names[@]})) || names=(fasta ini job_file vector_file motif_file peaks)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DOCTAMOTIF_FUZZ=ON >/dev/null
targets=()
for name in "${names[@]}"; do targets+=("${name}_fuzzer"); done
cmake --build build-fuzz -j"${OCTAMOTIF_JOBS:-2}" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for name in "${names[@]}"; do
    corpus="build-fuzz/corpus/$name"
    artifacts="build-fuzz/artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    echo "fuzz: $name for ${seconds}s"
    "build-fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "fuzz/corpus/$name" \
        >"build-fuzz/$name.log" 2>&1 || {
        tail -n 40 "build-fuzz/$name.log" >&2
        echo "fuzz: $name found a fault; the input is in $artifacts/" >&2
        exit 1
    }
    grep -a -E '^stat::number_of_executed_units|^Done' "build-fuzz/$name.log" || true
done
echo "fuzz: no findings"
