#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pinglark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --gui
"$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/src/app/pinglark" "$@"
