#!/usr/bin/env bash
# Installs the build tools, libraries and test tools that are missing (Debian packages) and
# configures the Release build in build/. Calls apt-get only when something is missing.
# The tests read motifs.meme with Biopython under /usr/bin/python3 and load report.html in
# headless chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

# htslib (with zlib) reads compressed input and indexed genomes; tabix brings bgzip for the tests.
# clang with its sanitizer and libFuzzer runtimes builds the fuzz harnesses and the ThreadSanitizer tests.
packages=(cmake g++ ninja-build libgtest-dev libbenchmark-dev nlohmann-json3-dev libhts-dev zlib1g-dev tabix python3 time clang libclang-rt-14-dev
          python3-biopython chromium)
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
