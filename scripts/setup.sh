#!/usr/bin/env bash
# Installs the build tools and libraries that are missing (Debian packages) and configures the
# Release build in build/. With --tests it also installs what the tests use: Biopython under
# /usr/bin/python3 reads motifs.meme, headless chromium loads report.html, bgzip makes compressed
# test inputs, and clang with its sanitizer and libFuzzer runtimes builds the fuzz harnesses and
# the ThreadSanitizer tests. Calls apt-get only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# htslib (with zlib, found through pkg-config) reads compressed input and indexed genomes.
packages=(cmake g++ ninja-build pkgconf libgtest-dev libbenchmark-dev nlohmann-json3-dev libhts-dev zlib1g-dev)
if [[ ${1:-} == --tests ]]; then
    packages+=(tabix python3 python3-biopython chromium time clang libclang-rt-14-dev)
fi
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then
        command -v sudo >/dev/null || { echo "setup: missing ${missing[*]}; run as root or install sudo" >&2; exit 1; }
        sudo_cmd=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "setup: build/ configured (Release)"
