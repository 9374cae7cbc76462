#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pinglark. Only the program is built, in its
# own folder (./build-run; RUN_BUILD_DIR=... overrides it): no tests, benchmarks, fuzzers or
# pinglark-cli, and none of the packages only they need, so a first start takes minutes.
# scripts/build.sh and scripts/test.sh build everything into ./build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUN_BUILD_DIR:-$root/build-run}
"$root/scripts/deps.sh" --run
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DPINGLARK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target pinglark
exec "$build/src/app/pinglark" "$@"
