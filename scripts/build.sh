#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# Extra arguments go to the build step (for example: --target BrivelRecorder).
# BRIVEL_THREAD_CHECKS=ON builds in the thread-role checks, BRIVEL_WARNINGS_AS_ERRORS=ON makes
# every warning of ours an error (the test script sets both).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
      -DBRIVEL_THREAD_CHECKS="${BRIVEL_THREAD_CHECKS:-OFF}" \
      -DBRIVEL_WARNINGS_AS_ERRORS="${BRIVEL_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)" "$@"
