#!/usr/bin/env bash
# Sets up the machine, builds and runs the tests; exits non-zero on any failure.
#   ./test.sh [ctest options]             everything, in build/
#   ./test.sh --sanitize [ctest options]  everything again in build-asan/, built with AddressSanitizer
#                                         and UndefinedBehaviorSanitizer; any report fails its test
#   ./test.sh --tsan [ctest options]      the threaded suites in build-tsan/ under ThreadSanitizer
# CI (.ci/run) runs all three in this order. ZARNIT_JOBS sets the parallel jobs of build and tests.
set -euo pipefail
mode=normal
case "${1:-}" in
    --sanitize) mode=asan; shift ;;
    --tsan) mode=tsan; shift ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Suites with threads of their own or shared with the audio thread: engine (file analysis,
# optimisation), settings and presets (process-wide stores), processor (state, host sync), the
# update feed and check (request deadline, check thread), the ARA layer (blocks against a
# detaching document controller), the offline file (its jobs' threads, playback controlled while
# blocks are pulled), the framework's GUI (the progress window's worker against its window and a
# cancel; theme changes from other threads), the editor and the visualisation (render thread), the
# product's ARA model (edit lock, target task and loader threads against the audio thread), the
# pages (parameter notifications and host automation from any thread, the update check's thread),
# the capture measurements (meters read under the context lock before the history lock) and the
# ARA self-test harness (a helper thread holding a target's render mutex).
tsan_suites=(test_loudness_engine test_loudness_metering test_loudness_processor test_loudness_settings test_loudness_presets
             test_common_settings test_common_update test_loudness_update test_common_ara
             test_loudness_file test_common_gui test_loudness_editor test_loudness_visualisation test_loudness_ara
             test_loudness_LoudnessARATest
             test_loudness_pages test_loudness_capture)
build_args=()
selection=()
case $mode in
    asan)
        export ZARNIT_BUILD_DIR="${ZARNIT_BUILD_DIR:-$root/build-asan}"
        ZARNIT_CONFIGURE_ARGS=(-DZARNIT_SANITIZE=address,undefined)
        export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
        export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
        # The capture frame checks compare rendered frames with timings the instrumented build
        # does not keep; every other test runs here.
        selection=(-E "^CaptureFrames\\.")
        ;;
    tsan)
        export ZARNIT_BUILD_DIR="${ZARNIT_BUILD_DIR:-$root/build-tsan}"
        ZARNIT_CONFIGURE_ARGS=(-DZARNIT_SANITIZE=thread)
        export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
        build_args=(--target "${tsan_suites[@]}")
        # The fuzz tables are single-threaded and slow under TSan; the address sanitizer runs them.
        # The preset manager's window checks answer its dialogs within waits that the instrumented
        # build overruns, and the capture runs of the standalone program wait for rendered frames
        # and encoders; they run in the other two trees. So does the check that opens and closes
        # the editor four times under a flood of parameter writes: instrumented, every refresh of
        # the pages (theme matching included) is slow enough that it outlasts CTest's time limit.
        selection=(-L "^($(IFS='|'; echo "${tsan_suites[*]}"))\$" -E "Fuzz|^PresetManagerTest\\.|^CaptureTest\\.|LatencyWritesFromAnotherThreadWhileTheEditorOpensAndClosesCrashNothing")
        ;;
esac

source "$root/scripts/setup.sh"
zarnit_configure_and_build "${build_args[@]}"
cd "$ZARNIT_BUILD_DIR"
ctest --output-on-failure --parallel "$ZARNIT_JOBS" "${selection[@]}" "$@"
