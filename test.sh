#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; exits non-zero on any failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zarnit_configure_and_build
cd "$ZARNIT_BUILD_DIR"
ctest --output-on-failure --parallel "$ZARNIT_JOBS" "$@"
