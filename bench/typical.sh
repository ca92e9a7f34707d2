#!/usr/bin/env bash
# Whole-job benchmark on the typical set: 800 seeded random sequences of 200 nt with a degenerate
# motif planted in 30% of them; both strands, binomial score, per-nucleotide background, maximum
# random presence 30%, no contrast set, first pass off. Prints wall time, CPU time, peak memory
# and the per-iteration counting times of each run, then the medians. Timing never fails.
#
# usage: bench/typical.sh [runs]        (environment: BUILD_DIR, default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
build=${BUILD_DIR:-$root/build}
[ -x "$build/octamotif" ] || { "$root/scripts/setup.sh" >/dev/null && cmake --build "$build" -j2 >/dev/null; }
[ -x /usr/bin/time ] || apt-get install -y -qq time >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/scripts/make_planted_set.py" 7 800 200 TGCRTCAW 0.3 "$work/positive.fa"
# init.ini: 18 positional lines (line 12, the contrast file, is a single space)
printf '%s\n' 1 100 30 0 positive.fa 1 1 0 0 0 0 " " 0 0 0 a.txt 1 0 > "$work/init.ini"

walls=(); peaks=()
for r in $(seq 1 "$runs"); do
  rm -f "$work/_results.txt" "$work/a.txt" "$work/a1.txt"
  (cd "$work" && /usr/bin/time -v "$build/octamotif" > stdout.txt 2> time.txt)
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time.txt")
  user=$(awk -F': ' '/User time/ {print $2}' "$work/time.txt")
  sys=$(awk -F': ' '/System time/ {print $2}' "$work/time.txt")
  peak=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/time.txt")
  busy=$(awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN {printf "%.2f", (u+s)/w}')
  echo "run $r: wall ${wall}s, cpu $(awk -v u="$user" -v s="$sys" 'BEGIN {print u+s}')s (cores busy ${busy}), peak ${peak} MiB"
  echo "  counting time per iteration (s): $(cut -f6 "$work/_results.txt" | tr '\n' ' ')"
  echo "  motifs: $(cut -f1,4 "$work/a1.txt" | tr '\t\n' ': ' )"
  walls+=("$wall"); peaks+=("$peak")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
echo "median of $runs: wall $(median "${walls[@]}")s, peak $(median "${peaks[@]}") MiB"
