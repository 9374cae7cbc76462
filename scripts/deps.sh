#!/usr/bin/env bash
# Installs the Debian packages the build needs, asking apt only for those missing.
# Usage: scripts/deps.sh [--gui]   (--gui adds the fonts the interface needs on a bare system)
set -euo pipefail

pkgs=(g++ cmake ninja-build pkg-config
      qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools libgl-dev
      libboost1.81-dev libssl-dev zlib1g-dev
      qt6-translations-l10n
      strace   # the hosts-file kill-point test
      clang-14 libclang-rt-14-dev llvm-14)  # fuzz targets: libFuzzer, ASan/UBSan/TSan runtimes, symbolizer
if [[ "${1:-}" == "--gui" ]]; then
  pkgs+=(fonts-noto-cjk)
fi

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
