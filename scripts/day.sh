#!/usr/bin/env bash
# A day of unattended service in an hour (not part of CI, which runs the same scenario for five
# minutes as e2e_day): serve on 64 channels with three API clients, pages, unplugged inputs, JACK
# server restarts and a stall, and small disks that fill. Prints its seed and figures.
# Usage: day.sh [minutes] [seed]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target BrivelRecorder tone_client >/dev/null
export BRIVEL_DAY_MINUTES="${1:-60}"
if [ -n "${2:-}" ]; then export BRIVEL_DAY_SEED="$2"; fi
python3 "$root/tests/e2e/run_e2e.py" day --app "$build/BrivelRecorder_artefacts/${BUILD_TYPE:-RelWithDebInfo}/brivel-recorder" \
    --tone "$build/tests/tone_client"
