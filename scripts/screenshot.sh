#!/usr/bin/env bash
# Takes the README screenshots, in English and in Chinese, on a virtual X server:
# docs/images/main-window.png and main-window-zh.png (the window as it opens: no test or
# scan runs), then all-failed, pin-check, elevation-refused and hosts-history (each also
# -zh), which the build's guidance_shots takes against a loopback TLS server and a scratch
# hosts file; pin-health and tray-menu (each also -zh), which the build's tray_shots takes
# beside a tray (trayer) from a scratch keeper record and a stand-in schedule.
# Each run starts from empty settings in a scratch HOME.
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

guidance() { # LANG LANGUAGE SUFFIX
  # In a mount namespace of its own a scratch file stands in for /etc/hosts, which the
  # window then names; the real one is never written (guidance_shots checks the binding).
  local home unshare_opts=(-m)
  home=$(mktemp -d)
  : > "$home/hosts"
  [[ $(id -u) -eq 0 ]] || unshare_opts=(-r -m)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.local/state LANG=$1 LC_ALL=$1 LANGUAGE= \
    QT_QPA_PLATFORM=xcb unshare "${unshare_opts[@]}" bash -c '
      mount --bind "$1" /etc/hosts &&
      exec xvfb-run -a -s "-screen 0 1400x900x24" "$2" "$3" "$4" "$5" "$1"
    ' bash "$home/hosts" "$build/tests/guidance_shots" "$2" "$root/docs/images" "$3"
  rm -rf "$home"
}

guidance en_US.UTF-8 en_US ""
guidance zh_CN.UTF-8 zh_CN -zh

tray() { # LANGUAGE SUFFIX
  local home
  home=$(mktemp -d)
  # trayer is the desktop's tray: a panel 28 pixels high along the top edge, as tray_shots
  # expects.
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.local/state \
    XDG_DATA_HOME=$home/.local/share QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
      trayer --edge top --align right --widthtype pixel --width 240 --height 28 \
        --transparent false --tint 0x404040 & panel=$!
      sleep 1.5
      "$0" "$1" "$2" "$3"; status=$?
      kill "$panel"; wait "$panel" 2>/dev/null || true
      exit $status
    ' "$build/tests/tray_shots" "$1" "$root/docs/images" "$2"
  rm -rf "$home"
}

tray en_US ""
tray zh_CN -zh
