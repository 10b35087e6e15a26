#!/usr/bin/env bash
# Sets up the machine, builds the standalone program and starts it with the options given.
# Without a display and without options it runs the headless demo instead: a generated 30 s
# programme levelled by an unattended capture run, both measured.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"

program="$ZARNIT_BUILD_DIR/plugins/Corvalen/Corvalen_artefacts/Release/Standalone/Zarnit Corvalen"
if [ -z "${DISPLAY:-}" ] && [ $# -eq 0 ]; then
    zarnit_configure_and_build --target Corvalen_Standalone corvalen_demo_programme
    demo="$(mktemp -d)"
    trap 'rm -rf "$demo"' EXIT
    cd "$demo"
    "$ZARNIT_BUILD_DIR/tests/tools/corvalen_demo_programme" talk.wav 30
    "$program" --capture --novideo --inputPath=talk.wav --load=0 --optimize=0 --export=0 --exportPath=talk-levelled.wav
    exit
fi

targets=(Corvalen_Standalone)
# The built-in self-tests read their audio from "test/" under the working directory: started in
# build/test-data they find the generated files there.
for option in "$@"; do
    if [ "$option" = --unit-tests ]; then
        targets+=(zarnit_test_audio)
    fi
done
zarnit_configure_and_build --target "${targets[@]}"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$program" "$@"
fi
exec "$program" "$@"
