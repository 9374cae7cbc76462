#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then, where clang is installed,
# each fuzz target once over its committed corpus (a regression run, not a fuzzing session).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${JOBS:-$(nproc)}")

if command -v clang++-14 >/dev/null || command -v clang++ >/dev/null; then
  echo "== Fuzz regression: each fuzz target over its committed corpus (build-fuzz)"
  "$root/scripts/fuzz.sh" --corpus
else
  echo "== Fuzz regression skipped: clang++ is not installed (scripts/deps.sh installs it)"
fi
