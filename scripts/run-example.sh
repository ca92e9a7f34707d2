#!/usr/bin/env bash
# Builds the program if needed and runs the example job of examples/ in a scratch directory,
# which it keeps so the output files can be inspected.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [[ ! -f build/build.ninja ]]; then
    scripts/setup.sh
fi
cmake --build build -j"${OCTAMOTIF_JOBS:-2}" >/dev/null

job=$(mktemp -d "${TMPDIR:-/tmp}/octamotif-example-XXXXXX")
cp -R examples/. "$job/"
echo "example job in $job"
cd "$job"
status=0
"$root/build/octamotif" || status=$?
echo "exit status $status; files in $job:"
ls -l "$job"
exit "$status"
