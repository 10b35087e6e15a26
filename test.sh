#!/usr/bin/env bash
# Sets up the machine, builds and runs the tests; exits non-zero on any failure.
#   ./test.sh [ctest options]             everything, in build/
#   ./test.sh --sanitize [ctest options]  every test again in build-asan/, built with AddressSanitizer
#                                         and UndefinedBehaviorSanitizer, leaks checked in every
#                                         program; any report fails its test
#   ./test.sh --tsan [ctest options]      every suite and every case of both self-test programs in
#                                         build-tsan/ under ThreadSanitizer, the fuzz tables left
#                                         to the other trees; any report fails its test
# CI (.ci/run) runs all three in this order. ZARNIT_JOBS sets the parallel jobs of build and tests.
# Each tree builds and registers what its run tests (tests/CMakeLists.txt says which). Without
# ctest options the GoogleTest suites run as whole suites (normal tree: twice, shuffled) or in
# shards (sanitizer trees); every single test also has an entry of its own, labelled with its
# suite's name, for selections such as -R PresetManagerTest or -L '^test_loudness_pages$'.
set -euo pipefail
mode=normal
case "${1:-}" in
    --sanitize) mode=asan; shift ;;
    --tsan) mode=tsan; shift ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

selection=()
preload=
case $mode in
    asan)
        export ZARNIT_BUILD_DIR="${ZARNIT_BUILD_DIR:-$root/build-asan}"
        ZARNIT_CONFIGURE_ARGS=(-DZARNIT_SANITIZE=address,undefined)
        # Every program of the run gets a library preloaded that keeps the libraries it loads until
        # the leak check at exit (tests/support/leaks): so the runtime must not insist on coming
        # first. The suppressions name only frames of JUCE, Mesa and X11.
        export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:verify_asan_link_order=0}"
        export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/support/leaks/lsan.supp:print_suppressions=0}"
        export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
        preload="$ZARNIT_BUILD_DIR/support/libzarnit_keep_libraries_loaded.so"
        ;;
    tsan)
        export ZARNIT_BUILD_DIR="${ZARNIT_BUILD_DIR:-$root/build-tsan}"
        ZARNIT_CONFIGURE_ARGS=(-DZARNIT_SANITIZE=thread)
        # handle_segv=0: a crashing self-test case must reach the runner's own crash filter, which
        # reports it for that case, as it does outside the sanitizer.
        export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:handle_segv=0:suppressions=$root/tests/support/sanitizers/tsan.supp}"
        # The fuzz tables are single-threaded and slow under ThreadSanitizer; the other two trees
        # run them (the suites' shards leave them out themselves). The self-test programs run
        # every case there in groups (tests/tools/CMakeLists.txt).
        selection=(-E Fuzz)
        ;;
esac

source "$root/scripts/setup.sh"
zarnit_configure_and_build
cd "$ZARNIT_BUILD_DIR"
# Mesa's software renderer gives every OpenGL context one rasteriser thread per processor. The
# window tests run side by side, each counted as two jobs, and their editors' frames are small:
# with a thread per processor in each, much of the renderer's CPU time goes to threads that wake,
# find no tile to draw and sleep again. Four per context draw the same frames for far less CPU
# time; the tests wait for frames, never for a frame rate. A value given from outside stays.
export LP_NUM_THREADS="${LP_NUM_THREADS:-4}"
if [ -n "$preload" ]; then
    export LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}"
fi
if [ $# -eq 0 ]; then
    selection+=(-LE '^test_[a-z]+_[A-Za-z0-9]+$')
fi
ctest --output-on-failure --parallel "$ZARNIT_JOBS" "${selection[@]}" "$@"
