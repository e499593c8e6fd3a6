#!/bin/bash
# Starts of `record` on a JACK server that is late (the dummy back-end out of real time at 256
# frames, with busy loops beside it): each run records 0.3 s of the tone client, and the runs
# whose output says an input it connected "has no connection" are counted. A device that reads
# its connections before the server's graph holds them shows here, a few runs in a hundred.
#
#   bench/connection_starts.sh [RUNS] [APP] [TONE_CLIENT]     (defaults: 300, build/'s)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-300}
app=${2:-$here/build/BrivelRecorder_artefacts/RelWithDebInfo/brivel-recorder}
tone=${3:-$here/build/tests/tone_client}
work=$(mktemp -d /tmp/brivel-starts-XXXXXX)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export JACK_DEFAULT_SERVER=brivel-starts-$$
mkdir -p "$HOME"
pids=()
cleanup() { kill "${pids[@]}" 2> /dev/null; wait 2> /dev/null; rm -rf "$work"; }
trap cleanup EXIT

jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 -C 0 -P 0 > "$work/jackd.log" 2>&1 &
pids+=($!)
sleep 1
jack_wait -w -t 10 > /dev/null || { cat "$work/jackd.log"; exit 1; }
"$tone" --ports 2 --name tone > "$work/tone.log" 2>&1 &
pids+=($!)
sleep 1
for _ in 1 2 3; do timeout 600 sh -c 'while :; do :; done' & pids+=($!); done

recorded=0 unconnected=0
for _ in $(seq 1 "$runs"); do
    out=$(timeout 20 "$app" record --device tone --channels 1-2 --folder "$work/takes" --seconds 0.3 2>&1)
    grep -q "^Recording" <<< "$out" && recorded=$((recorded + 1))
    grep -q "has no connection" <<< "$out" && unconnected=$((unconnected + 1))
    rm -rf "$work/takes"
done
echo "runs $runs, recorded $recorded, connected inputs read as none: $unconnected"
