#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then, where clang is installed,
# each fuzz target once over its committed corpus (a regression run, not a fuzzing session);
# then the Windows leg: the cross build's tests under Wine (scripts/windows.sh test), when
# the Windows toolchain is in the cache. Building that toolchain takes about an hour, so it is
# never started from here: without it the leg is skipped with one line that says how to build it.
#   scripts/test.sh [--linux-only]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_only=0
for arg in "$@"; do
  case $arg in
    --linux-only) linux_only=1 ;;
    *)
      echo "usage: scripts/test.sh [--linux-only]" >&2
      exit 2
      ;;
  esac
done

"$root/scripts/deps.sh"
"$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${JOBS:-$(nproc)}")

if command -v clang++-14 >/dev/null || command -v clang++ >/dev/null; then
  echo "== Fuzz regression: each fuzz target over its committed corpus (build-fuzz)"
  "$root/scripts/fuzz.sh" --corpus
else
  echo "== Fuzz regression skipped: clang++ is not installed (scripts/deps.sh installs it)"
fi

if ((linux_only)); then
  echo "== Windows leg skipped (--linux-only)"
elif "$root/scripts/windows.sh" cached; then
  echo "== Windows leg: the cross build's tests under Wine (build-win)"
  "$root/scripts/windows.sh" test
else
  echo "== Windows leg skipped: no Windows toolchain in the cache; build it once (about an hour) with: scripts/windows.sh toolchain"
fi
