#!/usr/bin/env bash
# A 30-minute take of 64 channels at 48 kHz through the real app on the JACK rig (not part of CI).
# Usage: soak.sh [minutes]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target BrivelRecorder tone_client >/dev/null
BRIVEL_SOAK_MINUTES="${1:-30}" python3 "$root/tests/e2e/run_e2e.py" soak --app "$build/BrivelRecorder_artefacts/${BUILD_TYPE:-RelWithDebInfo}/brivel-recorder" \
    --tone "$build/tests/tone_client"
