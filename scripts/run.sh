#!/usr/bin/env bash
# Installs what is missing, builds the recorder and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target BrivelRecorder
exec "$build/BrivelRecorder_artefacts/${BUILD_TYPE:-RelWithDebInfo}/brivel-recorder"
