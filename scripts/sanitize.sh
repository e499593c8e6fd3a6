#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer + UndefinedBehaviorSanitizer, and separately with
# ThreadSanitizer, and runs them under a private Xvfb display. Usage: sanitize.sh [asan|tsan]...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

"$root/scripts/install-deps.sh"
# The tests run with the thread-role checks built in (engine/ThreadRole.h).
export BRIVEL_THREAD_CHECKS=ON

. "$root/scripts/lib/xvfb.sh"
start_xvfb
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT

for kind in "${kinds[@]}"; do
    case "$kind" in
        asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ;;
        tsan) flags="-fsanitize=thread -fno-omit-frame-pointer" ;;
        *) echo "unknown kind: $kind" >&2; exit 2 ;;
    esac
    build="$root/build-$kind"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVEL_THREAD_CHECKS="$BRIVEL_THREAD_CHECKS" \
          -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
          -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target engine_tests present_tests cli_tests remote_tests window_tests

    echo "== $kind"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
        bash -c 'for tests in engine present cli remote window; do "$1/tests/${tests}_tests" || exit; done' _ "$build"
done
