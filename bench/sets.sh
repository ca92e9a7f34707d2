#!/usr/bin/env bash
# Whole-job benchmark over set shapes from tiny to ChIP-seq-like: seeded random sequences with a
# degenerate motif planted in a share of them (contrast sets without it). For each shape it runs
# the job N times and prints the median wall time, CPU time and peak memory. Timing never fails.
#
# usage: bench/sets.sh [runs] [shape-filter]   (environment: BUILD_DIR, default build)
# Shapes: name, sequences x length, GC share, init.ini settings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
filter=${2:-}
build=${BUILD_DIR:-$root/build}
[ -x "$build/octamotif" ] || { "$root/scripts/setup.sh" >/dev/null && cmake --build "$build" -j2 >/dev/null; }
[ -x /usr/bin/time ] || apt-get install -y -qq time >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_set() {  # seed count length motif share gc output
    python3 - "$@" <<'PY'
import random, sys
seed, count, length, motif, share, gc, out = sys.argv[1:8]
rng = random.Random(int(seed)); count, length, share, gc = int(count), int(length), float(share), float(gc)
iupac = {"A": "A", "C": "C", "G": "G", "T": "T", "R": "AG", "Y": "CT", "S": "CG", "W": "AT", "K": "GT", "M": "AC",
         "B": "CGT", "D": "AGT", "H": "ACT", "V": "ACG", "N": "ACGT"}
weights = [(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2]
with open(out, "w") as f:
    for i in range(count):
        s = rng.choices("ACGT", weights, k=length)
        if rng.random() < share:
            site = "".join(rng.choice(iupac[c]) for c in motif)
            if rng.random() < 0.5:
                site = site[::-1].translate(str.maketrans("ACGT", "TGCA"))
            at = rng.randrange(0, length - len(site) + 1)
            s[at:at + len(site)] = site
        f.write(">s%d\n%s\n" % (i, "".join(s)))
PY
}
# init.ini: strands, min score, max random presence, positive, max motifs, contrast, max contrast score
ini() { printf '%s\n' "$1" "$2" 30 0 positive.fa 1 1 "$3" 0 0 0 "$4" "$5" 0 0 a.txt 1 1; }

# Sequences whose GC share runs from 35% to 65% across the set, each with a CpG-rich stretch, and
# a degenerate word planted in a share of them.
make_gc_set() {  # seed count min_length max_length motif share output
    python3 - "$@" <<'PY'
import random, sys
seed, count, lo, hi, motif, share, out = sys.argv[1:8]
rng = random.Random(int(seed)); count, lo, hi, share = int(count), int(lo), int(hi), float(share)
iupac = {"A": "A", "C": "C", "G": "G", "T": "T", "R": "AG", "Y": "CT", "S": "CG", "W": "AT", "K": "GT", "M": "AC",
         "B": "CGT", "D": "AGT", "H": "ACT", "V": "ACG", "N": "ACGT"}
with open(out, "w") as f:
    for i in range(count):
        length = rng.randint(lo, hi)
        gc = 0.35 + 0.30 * i / max(1, count - 1)
        s = rng.choices("ACGT", [(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2], k=length)
        at = rng.randrange(0, length)
        for j in range(at, min(length - 1, at + length // 8)):  # a C often followed by a G
            if s[j] == "C" and rng.random() < 0.4:
                s[j + 1] = "G"
        if rng.random() < share:
            site = "".join(rng.choice(iupac[c]) for c in motif)
            if rng.random() < 0.5:
                site = site[::-1].translate(str.maketrans("ACGT", "TGCA"))
            at = rng.randrange(0, length - len(site) + 1)
            s[at:at + len(site)] = site
        f.write(">s%d\n%s\n" % (i, "".join(s)))
PY
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

run_shape() {  # name count length gc strands min_score motifs contrast_count max_contrast
    local name=$1 count=$2 length=$3 gc=$4 strands=$5 min_score=$6 motifs=$7 contrast=$8 max_contrast=$9
    [[ -n $filter && $name != *$filter* ]] && return
    local dir=$work/$name
    mkdir -p "$dir"
    local share=0.3
    [[ $count -ge 100000 ]] && share=0.2
    make_set 7 "$count" "$length" TGCRTCAW "$share" "$gc" "$dir/positive.fa"
    local contrast_file=" "
    if [[ $contrast -gt 0 ]]; then
        make_set 8 "$contrast" "$length" TGCRTCAW 0.0 "$gc" "$dir/contrast.fa"
        contrast_file=contrast.fa
    fi
    ini "$strands" "$min_score" "$motifs" "$contrast_file" "$max_contrast" > "$dir/init.ini"
    local walls=() cpus=() peaks=()
    for r in $(seq 1 "$runs"); do
        rm -f "$dir/_results.txt" "$dir/a.txt" "$dir/a1.txt"
        (cd "$dir" && /usr/bin/time -f '%e %U %S %M' -o time.txt "$build/octamotif" > stdout.txt 2> stderr.txt)
        read -r wall user sys peak < "$dir/time.txt"
        walls+=("$wall"); cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')"); peaks+=("$((peak / 1024))")
    done
    printf '%-22s wall %6.2fs  cpu %6.2fs  peak %6d MiB  motifs: %s\n' "$name" "$(median "${walls[@]}")" \
        "$(median "${cpus[@]}")" "$(median "${peaks[@]}")" "$(cut -f1 "$dir/a1.txt" 2>/dev/null | tr '\n' ' ')"
    growth_rows+=("$(printf '| %s | %d x %d | %.1f M | %.2f s | %.2f s | %d MiB | %.2f |' "$name" "$count" "$length" \
        "$(awk -v n="$count" -v l="$length" 'BEGIN {print n * (l - 7) * 2 / 1e6}')" "$(median "${walls[@]}")" \
        "$(median "${cpus[@]}")" "$(median "${peaks[@]}")" \
        "$(awk -v c="$(median "${cpus[@]}")" -v n="$count" -v l="$length" 'BEGIN {print c / (n * (l - 7) * 2 / 1e6)}')")")
    rm -rf "$dir"
}
growth_rows=()

# The discriminative search (options mode): against a control set of the same shape without the
# word, or against the dinucleotide shuffle of the positives (control 0). gc "vary": GC from 35% to
# 65% across the set with CpG-rich stretches, lengths from `length` to `max_length`.
run_fisher() {  # name count length max_length gc control_count
    local name=$1 count=$2 length=$3 max_length=$4 gc=$5 control=$6
    [[ -n $filter && $name != *$filter* ]] && return
    local dir=$work/$name
    mkdir -p "$dir"
    local args=(--score fisher --no-progress --force --out out)
    if [[ $gc == vary ]]; then
        make_gc_set 7 "$count" "$length" "$max_length" TTGAYCWA 0.45 "$dir/positive.fa"
    else
        make_set 7 "$count" "$length" TGCRTCAW 0.3 "$gc" "$dir/positive.fa"
    fi
    if [[ $control -gt 0 ]]; then
        make_set 8 "$control" "$length" TGCRTCAW 0.0 "$gc" "$dir/contrast.fa"
        args+=(--control contrast.fa)
    fi
    local walls=() cpus=() peaks=()
    for r in $(seq 1 "$runs"); do
        (cd "$dir" && /usr/bin/time -f '%e %U %S %M' -o time.txt "$build/octamotif" "${args[@]}" positive.fa \
            > stdout.txt 2> stderr.txt)
        read -r wall user sys peak < "$dir/time.txt"
        walls+=("$wall"); cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')"); peaks+=("$((peak / 1024))")
    done
    printf '%-22s wall %6.2fs  cpu %6.2fs  peak %6d MiB  motifs: %s\n' "$name" "$(median "${walls[@]}")" \
        "$(median "${cpus[@]}")" "$(median "${peaks[@]}")" "$(cut -f1 "$dir/out/a1.txt" 2>/dev/null | tr '\n' ' ')"
}

echo "median of $runs runs on $(nproc) cores"
#         name                 count length gc  strands min_score motifs contrast max_contrast
run_shape 800x200-defaults     800   200   0.5 1 100 0 0   0
run_shape 800x200-score10      800   200   0.5 1 10  5 0   0
run_shape 800x200-contrast     800   200   0.5 1 10  5 800 10
run_shape 800x200-gc60         800   200   0.6 1 10  5 0   0
run_shape 50x100-score10       50    100   0.5 1 10  5 0   0
run_shape 50x100-contrast      50    100   0.5 1 10  5 50  10
run_shape 18x105-score5        18    105   0.5 1 5   5 0   0
run_shape 5000x200-defaults    5000  200   0.5 1 100 0 0   0
run_shape 800x200-forward      800   200   0.5 0 100 0 0   0
#          name                 count length max_length gc control
run_fisher fisher-800x200-control  800  200  200  0.5  800
run_fisher fisher-800x200-shuffled 800  200  200  0.5  0
run_fisher fisher-5000x200-control 5000 200  200  0.5  5000
run_fisher fisher-10000x200-control 10000 200 200 0.5 10000  # ChIP-seq-sized: blocks of bit sets
run_fisher fisher-20x2-6kb-shuffled 20  2000 6000 vary 0
run_fisher fisher-300x2000-shuffled 300 2000 2000 vary 0
run_fisher fisher-100000x200-control 100000 200 200 0.5 100000  # beside 100000x200-defaults below
# ChIP-seq-sized sets (20% planted), many short sequences, long sequences
run_shape 100000x200-defaults  100000 200  0.5 1 100 0 0   0
run_shape 300000x100-defaults  300000 100  0.5 1 100 0 0   0
run_shape 50000x500-defaults   50000  500  0.5 1 100 0 0   0
run_shape 100000x30-defaults   100000 30   0.5 1 100 0 0   0
run_shape 1000000x10-defaults  1000000 10  0.5 1 100 0 0   0
# Growth with the set size (defaults): the same shape from 5,000 to 300,000 sequences
growth_rows=()
run_shape growth-5000x200      5000   200  0.5 1 100 0 0   0
run_shape growth-20000x200     20000  200  0.5 1 100 0 0   0
run_shape growth-50000x200     50000  200  0.5 1 100 0 0   0
run_shape growth-100000x200    100000 200  0.5 1 100 0 0   0
run_shape growth-300000x100    300000 100  0.5 1 100 0 0   0
if [[ ${#growth_rows[@]} -gt 0 ]]; then
    echo
    echo "growth (windows on both strands; CPU seconds per million windows should stay flat)"
    echo "| shape | sequences x length | windows | wall | CPU | peak memory | CPU s per M windows |"
    echo "|---|---|---|---|---|---|---|"
    printf '%s\n' "${growth_rows[@]}"
fi
