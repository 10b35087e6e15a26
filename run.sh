#!/usr/bin/env bash
# Sets up the machine, builds the standalone program and starts it with the options given.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zarnit_configure_and_build --target Corvalen_Standalone

program="$ZARNIT_BUILD_DIR/plugins/Corvalen/Corvalen_artefacts/Release/Standalone/Zarnit Corvalen"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$program" "$@"
fi
exec "$program" "$@"
