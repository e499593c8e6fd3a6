#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer + AddressSanitizer + UBSan) and runs each: the settings
# file on the corpus in tests/fuzz/corpus, the remote API's request handling on
# tests/fuzz/remote-corpus, the WAV chunk reader on takes cut off at every byte
# (tests/fuzz/make_wav_seeds.py). Usage: fuzz.sh [seconds each] (default 600).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
build="$root/build-fuzz"

"$root/scripts/install-deps.sh"
if ! command -v clang++ >/dev/null || ! dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1; then
    sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVEL_BUILD_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)" --target settings_fuzz remote_api_fuzz wav_chunks_fuzz

. "$root/scripts/lib/xvfb.sh"
start_xvfb
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT

# New inputs go to a scratch folder; the corpus in the repo is hand-made, with the inputs that
# once crashed the app (deep nesting, a prefix of millions of characters). Inputs may be as large
# as those, and the dictionary has nesting in it.
work="$(mktemp -d)"
ASAN_OPTIONS="detect_leaks=0" \
    "$build/tests/fuzz/settings_fuzz" "$work" "$root/tests/fuzz/corpus" \
    -dict="$root/tests/fuzz/settings.dict" \
    -max_total_time="$seconds" -max_len=4194304 -len_control=0 -rss_limit_mb=4096 -timeout=30 -print_final_stats=1
rm -rf "$work"

# The remote API: requests of any shape (method, path, headers, JSON body).
work="$(mktemp -d)"
ASAN_OPTIONS="detect_leaks=0" \
    "$build/tests/fuzz/remote_api_fuzz" "$work" "$root/tests/fuzz/remote-corpus" \
    -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -timeout=30 -print_final_stats=1
rm -rf "$work"

# The WAV chunk reader: any bytes as a file in a takes folder. Nothing it reads may allocate near
# what a chunk claims: a malloc past 64 MB is a failure.
work="$(mktemp -d)"
seeds="$(mktemp -d)"
python3 "$root/tests/fuzz/make_wav_seeds.py" "$seeds"
ASAN_OPTIONS="detect_leaks=0" \
    "$build/tests/fuzz/wav_chunks_fuzz" "$work" "$seeds" \
    -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -malloc_limit_mb=64 -timeout=10 -print_final_stats=1
rm -rf "$work" "$seeds"
