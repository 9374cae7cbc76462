#!/usr/bin/env bash
# Builds the project with a sanitizer into its own folder and runs the test suite there.
# Usage: scripts/sanitize.sh [address|thread]
#   address (default): AddressSanitizer, LeakSanitizer and UBSan, in ./build-asan
#   thread:            ThreadSanitizer, in ./build-tsan, with scripts/tsan.supp
# Any report fails the test that caused it. SANITIZE_BUILD_DIR may name another folder;
# extra arguments go to ctest (for example -R tst_scanthread).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-address}
shift || true
case "$kind" in
  address) sanitizers="address;undefined"; folder=build-asan ;;
  thread)  sanitizers="thread";            folder=build-tsan ;;
  *) echo "usage: scripts/sanitize.sh [address|thread] [ctest arguments]" >&2; exit 2 ;;
esac
build=${SANITIZE_BUILD_DIR:-$root/$folder}
jobs=${JOBS:-$(nproc)}

launcher=()
[[ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]] && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINGLARK_SANITIZE="$sanitizers" \
  -DPINGLARK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[[ -n "$symbolizer" ]] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Every report is printed and fails its test at exit. die_after_fork=0: the tests start
# programs through QProcess, whose child of a multi-threaded test only prepares and execs.
export TSAN_OPTIONS="second_deadlock_stack=1:die_after_fork=0:suppressions=$root/scripts/tsan.supp"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" "$@"
