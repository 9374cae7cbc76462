#!/usr/bin/env bash
# Takes the README's screenshot of the Windows build: pinglark.exe in Chinese on Qt's native
# windows platform, under Wine's virtual desktop on a virtual X server, with no network but
# loopback, a fresh Wine prefix in Simplified Chinese and Noto Sans CJK standing in for the
# Chinese fonts of Windows.
#
# Usage: scripts/windows/screenshot.sh DIR OUTPUT.png
#   DIR holds pinglark.exe with its runtime (an unpacked portable zip, or an install folder).
# PINGLARK_SHOT_SCALE=150 shoots at that display scale (Windows' LogPixels) on a Wine desktop as
# large as the 1280 x 800 screen, to see the first window fit; PINGLARK_SHOT_LANG=en_US.UTF-8
# shoots the English window.
# Needs xvfb, imagemagick, x11-utils, fonts-noto-cjk, wine64 and fonts-wine (the title bar's
# Marlett glyphs). Wine reads the language from
# the Unix locale; zh_CN.UTF-8 is generated into a scratch folder (LOCPATH) when the system
# lacks it.
set -euo pipefail

[[ $# -eq 2 && -f $1/pinglark.exe ]] || { echo "usage: $0 DIR OUTPUT.png" >&2; exit 2; }
app=$(realpath "$1")
out=$(realpath -m "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/pinglark-shot.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
  mkdir -p "$work/locale"
  localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8"
  export LOCPATH=$work/locale
fi
scale=${PINGLARK_SHOT_SCALE:-100}
[[ $scale =~ ^[1-9][0-9]*$ ]] || { echo "PINGLARK_SHOT_SCALE must be a percentage" >&2; exit 2; }
desktop=1000x720
((scale == 100)) || desktop=1280x800
lang=${PINGLARK_SHOT_LANG:-zh_CN.UTF-8}
export LANG=$lang LC_ALL=$lang LANGUAGE=
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver
# Qt's native platform; Wine hands the program no QT_* variable of the caller.
unset QT_QPA_PLATFORM

cat >"$work/fonts.reg" <<'EOF'
Windows Registry Editor Version 5.00

; The Chinese fonts Qt falls back to on Windows, and the dialog font, drawn with Noto Sans CJK.
[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Microsoft YaHei"="Noto Sans CJK SC"
"Microsoft YaHei UI"="Noto Sans CJK SC"
"SimSun"="Noto Sans CJK SC"
"NSimSun"="Noto Sans CJK SC"
"SimHei"="Noto Sans CJK SC"
EOF
if ((scale != 100)); then
  printf '\n; The display scale.\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' \
    $((96 * scale / 100)) >>"$work/fonts.reg"
fi

# shellcheck disable=SC2016 # expanded by the inner shell
xvfb-run -a -s "-screen 0 1280x800x24" unshare -n -- bash -c '
  set -u
  ip link set lo up 2>/dev/null || true
  "$WINESERVER" -p
  "$WINE" wineboot.exe -i >/dev/null 2>&1
  "$WINE" regedit.exe /S "$0/fonts.reg"
  # The title bar draws its buttons with Marlett, which Wine reads from the prefix.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  cd "$1"
  "$WINE" explorer.exe /desktop=Pinglark,"$2" pinglark.exe >/dev/null 2>&1 &
  id=
  for _ in $(seq 90); do
    id=$(xwininfo -root -tree 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"Pinglark - Wine desktop\".*/\1/p" | head -n 1)
    [[ -n $id ]] && break
    sleep 0.5
  done
  status=1
  if [[ -n $id ]]; then
    sleep 8   # the program starts and paints
    import -window root "$0/desktop.png" && status=0
  fi
  "$WINESERVER" -k
  "$WINESERVER" -w
  exit $status
' "$work" "$app" "$desktop"

# The desktop is one colour around the window: cut it away, keep a small margin.
convert "$work/desktop.png" -crop "$desktop+0+0" +repage -trim +repage -bordercolor none -border 0 "$out"
echo "Wrote $out ($(identify -format '%wx%h' "$out"))"
