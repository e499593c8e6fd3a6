#!/usr/bin/env bash
# Builds in Release and runs every benchmark: the audio callback, file writer and iXML reader microbenchmarks,
# then the real-time side by side with jack-record and jack_capture on a JACK dummy server, the
# channel ceiling and the app's idle cost, launch time and memory, the remote page under load, a take
# over netjack2, the takes' list of a big folder, and the channel ceiling on a source of the
# benchmark's own (up to 4096 channels, with the memory of a take over two minutes), and the memory
# of a 30 s pre-roll on 64 inputs (preroll_memory: it prints its figures). Prints the
# table and writes docs/benchmarks.md. Takes about 60 minutes with the defaults.
# Usage: bench/run.sh [realtime.py options, e.g. --runs 1 --seconds 10 --only cases]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"

"$root/scripts/install-deps.sh" jack-tools jack-capture
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRIVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target recorder_bench bare_timer floor_writer channel_ceiling preroll_memory BrivelRecorder tone_client

# The recorder builds its window even when no one looks at it: give it a display.
source "$root/scripts/lib/xvfb.sh"
start_xvfb
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT

"$build/bench/recorder_bench" --benchmark_out="$build/bench.json" --benchmark_out_format=json
python3 "$root/bench/realtime.py" --app "$build/BrivelRecorder_artefacts/Release/brivel-recorder" \
    --tone "$build/tests/tone_client" --bare "$build/bench/bare_timer" --floor "$build/bench/floor_writer" --out "$build/realtime.json" "$@"
# Another machine's inputs over netjack2 beside a local source (network namespaces: root only).
netjack_json=""
if [ "$(id -u)" -eq 0 ]; then
    python3 "$root/bench/netjack.py" --app "$build/BrivelRecorder_artefacts/Release/brivel-recorder" \
        --tone "$build/tests/tone_client" --out "$build/netjack.json"
    netjack_json="$build/netjack.json"
fi
# The remote page: 50 pages streaming while a 64-channel take runs, beside none.
python3 "$root/bench/remote_load.py" --app "$build/BrivelRecorder_artefacts/Release/brivel-recorder" \
    --tone "$build/tests/tone_client" --out "$build/remote.json"
# The takes' list on a folder of 1,000 takes of 8 files (BENCH_TAKES_LISTING=0 leaves it out).
if [ "${BENCH_TAKES_LISTING:-1}" != 0 ]; then
    python3 "$root/bench/takes_listing.py" --app "$build/BrivelRecorder_artefacts/Release/brivel-recorder" \
        --tone "$build/tests/tone_client" --out "$build/takes_listing.json"
fi
# The engine alone on a device thread of the benchmark's own, beyond what any server offers; its
# takes go to a temporary folder under TMPDIR (or /tmp), removed when it ends.
"$build/bench/channel_ceiling" --folder "${TMPDIR:-/tmp}" --out "$build/channel_ceiling.json"
# The memory of the longest pre-roll on 64 inputs at 48 kHz.
"$build/bench/preroll_memory" --inputs 64 --seconds 30 --rate 48000 --out "$build/preroll_memory.json"
python3 "$root/bench/report.py" --ceiling "$build/channel_ceiling.json" --takes "$build/takes_listing.json" "$build/bench.json" "$build/realtime.json" "$root/docs/benchmarks.md" "$build/remote.json" $netjack_json
