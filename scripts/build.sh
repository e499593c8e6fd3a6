#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# Extra arguments go to the build step (for example: --target BrivelRecorder).
# BRIVEL_THREAD_CHECKS=ON builds in the thread-role checks (the test scripts set it).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
      -DBRIVEL_THREAD_CHECKS="${BRIVEL_THREAD_CHECKS:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)" "$@"
