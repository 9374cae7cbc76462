#!/usr/bin/env bash
# Runs one Windows program of the cross build under wine64, for CTest (the toolchain file names
# it as CMAKE_CROSSCOMPILING_EMULATOR) and for scripts/windows.sh:
#   wine-run.sh PROGRAM.exe [ARGS...]
# - Wine prefix: one of a pool beside the program (wine/prefix-N, created on first use), locked
#   for the run, so parallel tests never share a wineserver. PINGLARK_WINE_POOL moves the pool.
# - Network: its own namespace (unshare -n) with only loopback up; the wineserver, which owns
#   Wine's sockets, starts inside it and is stopped at the end. With PINGLARK_WINE_HOOK set, that
#   command runs inside the namespace first (e.g. to start a loopback server), as
#   "$PINGLARK_WINE_HOOK start" and "$PINGLARK_WINE_HOOK stop".
# - Qt: offscreen platform, fonts from the host. Wine hides QT_* variables from the program and
#   hands WINEQT_* ones over as QT_*, so they are passed under that name.
# - QtTest writes nothing to a pipe under Wine: a tst_* program without -o gets "-o FILE,txt",
#   whose text is printed afterwards, so CTest shows it. The exit status is the program's.
set -uo pipefail

(($# >= 1)) || { echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2; exit 2; }
prog=$1
shift
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
pool=${PINGLARK_WINE_POOL:-$(cd "$(dirname "$prog")" && pwd)/wine}
mkdir -p "$pool"

# The first free prefix of the pool.
for ((slot = 0; ; slot++)); do
  exec {lock_fd}>"$pool/prefix-$slot.lock"
  flock -n "$lock_fd" && break
  exec {lock_fd}>&-
done
export WINEPREFIX=$pool/prefix-$slot WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

report=""
args=("$@")
name=$(basename "$prog")
if [[ ${name,,} == tst_* ]]; then
  has_o=0
  for a in "$@"; do [[ $a == -o ]] && has_o=1; done
  if ((!has_o)); then
    report=$pool/prefix-$slot.report.txt
    rm -f "$report"
    args+=(-o "$report,txt")
  fi
fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-Z:/usr/share/fonts/truetype/dejavu}
qt_env=()
while read -r v; do qt_env+=("WINE$v=${!v}"); done < <(compgen -e | grep '^QT_')

inner=$(
  cat <<'EOF'
ip link set lo up 2>/dev/null || true
"$WINESERVER" -p
if [[ -n ${PINGLARK_WINE_HOOK:-} ]]; then $PINGLARK_WINE_HOOK start || exit 125; fi
"$WINE" "$@"
rc=$?
if [[ -n ${PINGLARK_WINE_HOOK:-} ]]; then $PINGLARK_WINE_HOOK stop || true; fi
"$WINESERVER" -k 2>/dev/null
"$WINESERVER" -w
exit $rc
EOF
)

# A time-out of CTest ends this script: take Wine's processes with it, and show how far the
# test program got.
on_signal() {
  "$wineserver" -k 2>/dev/null
  if [[ -n $report && -f $report ]]; then tr -d '\r' <"$report"; fi
  echo "wine-run.sh: $name stopped by a signal"
  exit 143
}
trap on_signal TERM INT

unshare_opts=(-n)
[[ $(id -u) -eq 0 ]] || unshare_opts=(-r -n)
env "${qt_env[@]}" WINE="$wine" WINESERVER="$wineserver" \
  unshare "${unshare_opts[@]}" -- bash -c "$inner" wine-run "$prog" "${args[@]}" &
wait $!
rc=$?
if [[ -n $report ]]; then
  if [[ -f $report ]]; then
    # QtTest's text report has CR LF line ends on Windows.
    tr -d '\r' <"$report"
  else
    echo "wine-run.sh: $name wrote no report (exit status $rc)"
  fi
fi
exit $rc
