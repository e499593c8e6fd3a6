#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit tests and the end-to-end
# scenarios) under a private Xvfb display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
# Every test run checks that each member whose comment names a thread runs on it (engine/ThreadRole.h):
# the tests see BRIVEL_THREAD_CHECKS=ON too, and the thread-role death test fails, instead of
# skipping, in a build without the checks. A warning left in the code stops the build.
export BRIVEL_THREAD_CHECKS=ON
export BRIVEL_WARNINGS_AS_ERRORS=ON
"$root/scripts/build.sh"

# The unit tests draw widgets and build the main screen: give them a display of their own.
. "$root/scripts/lib/xvfb.sh"
start_xvfb
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT

cd "$build"
ctest --output-on-failure --no-tests=error "$@"
