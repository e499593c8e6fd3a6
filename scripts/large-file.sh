#!/usr/bin/env bash
# A take past 4 GiB stays a valid (RF64) file: records one 24-bit channel of ~4.3 GB through the
# recorder, then has libsndfile and ffprobe read it; then the same as Broadcast Wave, which must
# keep its bext chunk; then as 32-bit float, which must stay float (the extensible fmt chunk's
# float sub-format). Needs ~10 GB free in $LARGE_DIR (or /var/tmp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
dir="${LARGE_DIR:-/var/tmp}/brivel-large-$$"

free_kb=$(df -Pk "$(dirname "$dir")" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt $((10 * 1024 * 1024)) ]; then
    echo "large-file: needs 10 GB free in $(dirname "$dir"), has $((free_kb / 1024)) MB" >&2
    exit 1
fi

"$root/scripts/build.sh" --target large_take >/dev/null
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

. "$root/scripts/lib/xvfb.sh"
start_xvfb
trap 'kill $XVFB_PID 2>/dev/null || true; rm -rf "$dir"' EXIT

for mode in plain bwf float; do
    rm -rf "$dir/Large"
    start=$(date +%s)
    HOME="$dir" "$build/tests/large_take" "$dir" $([ $mode = bwf ] && echo --bwf) $([ $mode = float ] && echo --float)
    file="$dir/Large/Large01.wav"
    bytes=$([ $mode = float ] && echo 4 || echo 3)
    frames=$(( ( (1 << 32) / bytes ) + 60 * 192000 ))

    sndfile-info "$file" | tee "$dir/sndfile.txt" | grep -E "Frames|Sample Rate|Format|Channels" || true
    grep -q "Frames      : $frames" "$dir/sndfile.txt" || { echo "libsndfile reads a different length" >&2; exit 1; }
    ffprobe -v error -show_entries stream=duration_ts,sample_rate,bits_per_sample -of default=nw=1 "$file" | tee "$dir/ffprobe.txt"
    grep -q "duration_ts=$frames" "$dir/ffprobe.txt" || { echo "ffprobe reads a different length" >&2; exit 1; }
    if [ $mode = float ]; then
        ffprobe -v error -show_entries stream=codec_name -of default=nw=1 "$file" | grep -q "codec_name=pcm_f32le" \
            || { echo "ffprobe reads the RF64 float file as another format" >&2; exit 1; }
        # libsndfile's own format code: RF64 (0x220000) of 32-bit float (0x0006)
        grep -q "^Format *: 0x00220006" "$dir/sndfile.txt" || { echo "libsndfile reads no RF64 float file" >&2; exit 1; }
    fi
    if [ $mode = bwf ]; then
        sndfile-info --broadcast "$file" | tee "$dir/bext.txt" | grep -E "Description|Originator|Time ref" || true
        grep -q "Originator *: Brivel Recorder" "$dir/bext.txt" || { echo "libsndfile finds no bext chunk in the RF64 file" >&2; exit 1; }
        ffprobe -v error -show_entries format_tags=time_reference -of default=nw=1 "$file" | grep -q "time_reference=" \
            || { echo "ffprobe finds no time reference in the RF64 file" >&2; exit 1; }
    fi
    echo "large-file ($mode): passed in $(( $(date +%s) - start )) s ($(stat -c %s "$file") bytes)"
done
