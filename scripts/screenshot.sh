#!/usr/bin/env bash
# Takes the README screenshots of the main window, in English and in Chinese, on a
# virtual X server: docs/images/main-window.png and docs/images/main-window-zh.png.
# Each run starts from empty settings and only opens the window: no test or scan runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" --screenshot
"$root/scripts/build.sh"

shoot() { # LANG OUTPUT
  local home
  home=$(mktemp -d)
  HOME=$home XDG_CONFIG_HOME=$home/.config LANG=$1 LC_ALL=$1 LANGUAGE= \
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      "$0" -platform xcb & app=$!
      id=
      for _ in $(seq 60); do
        id=$(xwininfo -name Pinglark 2>/dev/null | sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p")
        [[ -n $id ]] && break
        sleep 0.5
      done
      status=1
      if [[ -n $id ]]; then
        sleep 2   # let the first paint finish
        timeout 30 import -window "$id" "$1" && status=0
      fi
      kill "$app"; wait "$app" 2>/dev/null || true
      exit $status
    ' "$build/src/app/pinglark" "$2"
  rm -rf "$home"
  echo "Wrote $2"
}

shoot en_US.UTF-8 "$root/docs/images/main-window.png"
shoot zh_CN.UTF-8 "$root/docs/images/main-window-zh.png"
