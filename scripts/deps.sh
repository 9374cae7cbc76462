#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, asking apt only for those missing.
# Usage: scripts/deps.sh [--run] [--gui] [--screenshot]
#   --run         only what building and running the program needs (scripts/run.sh), with the
#                 fonts of --gui: no test, packaging or fuzzing tools
#   --gui         adds the fonts the interface needs on a bare system
#   --screenshot  adds a virtual X server and ImageMagick for scripts/screenshot.sh
set -euo pipefail

# Building and running the program and pinglark-cli.
run_pkgs=(g++ cmake ninja-build pkg-config
          qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools libgl-dev
          libboost1.81-dev libssl-dev zlib1g-dev
          # the SVG icon engine that draws the window icon
          libqt6svg6
          # Qt's own texts in Chinese
          qt6-translations-l10n)
# The tests and the package, on top of those.
test_pkgs=(# install and package checks: validators, CPack's dependency scan, lintian, man page lint
           desktop-file-utils appstream dpkg-dev file lintian mandoc
           # systemd-analyze, which checks the repin units
           systemd
           # compiler cache: rebuilds of unchanged files, native and cross, come from it
           ccache
           # the hosts-file kill-point test
           strace
           # the probe-phase and local-proxy tests: the bench kit's delay relay, a TLS 1.2 server
           python3 openssl
           # fuzz targets and sanitizer runs: clang, libFuzzer and the sanitizer runtimes, symbolizer
           clang-14 libclang-rt-14-dev llvm-14)
gui_pkgs=(fonts-noto-cjk)

pkgs=("${run_pkgs[@]}" "${test_pkgs[@]}")
for arg in "$@"; do
  [[ $arg == --run ]] && pkgs=("${run_pkgs[@]}" "${gui_pkgs[@]}")
done
for arg in "$@"; do
  case $arg in
    --run) ;;
    --gui) pkgs+=("${gui_pkgs[@]}") ;;
    --screenshot) pkgs+=("${gui_pkgs[@]}" xvfb xauth x11-utils imagemagick trayer) ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
