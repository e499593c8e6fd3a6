# Sourced by the scripts: start_xvfb starts an Xvfb of the script's own, exports DISPLAY and sets
# XVFB_PID (the caller stops it). The server picks its display number itself and tells it
# (-displayfd): two runs started at the same moment never share one, as they did when each looked
# for a free number and the second server, finding it taken after all, quit and left its run on
# the other's display (where the other's pointer and windows made its window tests fail).
start_xvfb() {
    local told
    told="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$told" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
        grep -q . "$told" 2>/dev/null && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    local number
    number="$(tr -dc 0-9 < "$told")"
    rm -f "$told"
    [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$number"
}
