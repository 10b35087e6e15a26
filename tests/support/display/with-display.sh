#!/usr/bin/env bash
# Runs a command against a private X server (Xvfb; Mesa's llvmpipe gives OpenGL core contexts).
# The server picks a free display itself (-displayfd), so parallel tests never race for one.
set -uo pipefail
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension GLX 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
cleanup() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
read -r display <"$work/display"
if [ -z "${display:-}" ]; then
    echo "with-display.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"
"$@"
