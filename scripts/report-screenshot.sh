#!/usr/bin/env bash
# Runs the options-mode quick start on examples/positive.fa in a scratch directory and saves a
# screenshot of its report.html, made by headless chromium, as docs/report.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cmake --build build -j"${OCTAMOTIF_JOBS:-2}" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/octamotif-shot-XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/examples"
cp examples/positive.fa "$work/examples/"
(cd "$work" && "$root/build/octamotif" --no-progress examples/positive.fa)
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
    --window-size=1400,1000 --screenshot="$root/docs/report.png" "file://$work/octamotif_out/report.html" 2>/dev/null
echo "docs/report.png written"
