#!/usr/bin/env bash
# Runs a command against a private X server (Xvfb; Mesa's llvmpipe gives OpenGL core contexts).
# Displays come from a high random range: JUCE falls back to ":0.0" when DISPLAY is unset, and
# headless tests must never find one of these servers there. Xvfb refuses a display that is in
# use (its lock file is exclusive), so parallel tests retry instead of racing; -displayfd tells
# when the server is ready.
set -uo pipefail
work=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# ThreadSanitizer does not see SysV shared memory: a segment that shmat() maps where a finished
# thread's stack stood (glibc unmaps cached stacks itself) keeps that thread's accesses in the
# sanitizer's shadow, and JUCE's first paint into a MIT-SHM window image then reads as a race with
# a thread that no longer exists. Without the extension, JUCE and Mesa keep window images in
# ordinary heap memory, which the sanitizer tracks.
server_options=()
if [ -n "${TSAN_OPTIONS:-}" ]; then
    server_options+=(-extension MIT-SHM)
fi

display=
for attempt in $(seq 1 20); do
    candidate=$(( 200 + RANDOM % 30000 ))
    rm -f "$work/ready"
    mkfifo "$work/ready"
    Xvfb ":$candidate" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension GLX "${server_options[@]}" \
        3>"$work/ready" >"$work/xvfb.log" 2>&1 &
    server=$!
    read -r display <"$work/ready"
    if [ -n "${display:-}" ]; then
        break
    fi
    wait "$server" 2>/dev/null
    server=
done
if [ -z "${display:-}" ]; then
    echo "with-display.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"
# Under ThreadSanitizer, Mesa's own threads and its shader compiler are not ours to report.
if [ -n "${TSAN_OPTIONS:-}" ]; then
    export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$(dirname "${BASH_SOURCE[0]}")/tsan-mesa.supp"
fi
"$@"
