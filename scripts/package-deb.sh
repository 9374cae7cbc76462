#!/usr/bin/env bash
# Builds the Debian package pinglark_<version>-<revision>_<arch>.deb into the build
# folder and shows what it holds and what lintian says about it. It does not install it:
#   sudo apt install ./build/pinglark_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
cd "$build"
rm -f pinglark_*.deb
cpack -G DEB
deb=$(ls pinglark_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb"
fi
echo "Built $build/$deb"
