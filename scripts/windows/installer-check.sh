#!/usr/bin/env bash
# Round trip of the Windows installer under Wine, in a fresh Wine prefix with no network but
# loopback: installs pinglark-<version>-win64-setup.exe silently (/S), checks the installed
# programs, their resources, the Start-menu entry and the uninstall entry, runs the installed
# pinglark-cli.exe --version, uninstalls silently and checks that nothing of it is left: no file,
# no shortcut, no registry key.
#
# Usage: scripts/windows/installer-check.sh SETUP.exe
#        scripts/windows/installer-check.sh --build BUILD_DIR
# The second form first makes the installer from a Windows build folder with CPack, into a
# scratch folder (the CTest installer_round_trip of the Windows build runs it so).
# Needs wine64, nsis and icoutils (wrestool). `scripts/windows.sh package` runs the first form
# on the installer it made.
set -euo pipefail

usage() { echo "usage: $0 SETUP.exe | --build BUILD_DIR" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/pinglark-installer.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [[ $# -eq 2 && $1 == --build && -f $2/CPackConfig.cmake ]]; then
  if ! (cd "$2" && cpack -G NSIS64 -B "$work/package") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "installer-check: cpack failed in $2" >&2
    exit 1
  fi
  set -- "$(find "$work/package" -maxdepth 1 -name 'pinglark-*-win64-setup.exe' -print -quit)"
fi
[[ $# -eq 1 && -f $1 ]] || usage
setup=$(realpath "$1")
version=$(basename "$setup" | sed -n 's/^pinglark-\(.*\)-win64-setup\.exe$/\1/p')
[[ -n $version ]] || { echo "installer-check: $setup is not named pinglark-VERSION-win64-setup.exe" >&2; exit 2; }
command -v wrestool >/dev/null || { echo "installer-check: wrestool missing (Debian package icoutils)" >&2; exit 2; }

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver

failures=0
pass() { printf 'PASS   %s\n' "$*"; }
fail() { printf 'FAIL!  %s\n' "$*"; failures=$((failures + 1)); }
quiet() { "$@" >/dev/null 2>&1; }
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Runs one Windows program and waits for every process it started: the uninstaller copies
# itself to the temporary folder, starts the copy and returns at once.
in_wine() {
  local opts=(-n)
  [[ $(id -u) -eq 0 ]] || opts=(-r -n)
  # The wineserver that wine starts lives in the namespace and ends a few seconds after the
  # last program; waiting for it waits for them all.
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare "${opts[@]}" -- bash -c '
    ip link set lo up 2>/dev/null || true
    "$WINE" "$@"
    rc=$?
    "$WINESERVER" -w
    exit $rc' in_wine "$@"
}

drive_c=$WINEPREFIX/drive_c
inst="$drive_c/Program Files/Pinglark"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pinglark"
uninst_key='Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pinglark'

# The values of one key of a Wine registry file, one "name"=value a line.
reg_key() { KEY="[$2]" awk 'BEGIN { key = ENVIRON["KEY"] } index($0, key " ") == 1 || $0 == key { on = 1; next } /^\[/ { on = 0 } on && NF' "$1"; }
# Every key of the registry files, without Wine's time stamps and the network cards that Wine
# lists anew at each start.
reg_keys() {
  sed -n 's/^\(\[.*\]\) [0-9]*$/\1/p' "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" |
    grep -v '\\\\NetworkCards' | sort
}
# Files of the prefix outside the temporary folders (where the uninstaller runs a copy of itself,
# which Windows removes at the next start).
prefix_files() {
  (cd "$drive_c" && find . -path './users/*/Temp' -prune -o -path './users/*/AppData/Local/Temp' -prune \
    -o -path './windows/temp' -prune -o -print | sort)
}

echo "installer-check: $setup (version $version)"
# The installer itself: a 64-bit program that asks for administrator rights.
check "setup is a 64-bit Windows program" grep -q 'PE32+ executable (GUI) x86-64' <(file -b "$setup")
check "setup's manifest asks for administrator rights" \
  grep -q 'requireAdministrator' <(wrestool -x --raw -t 24 "$setup" 2>/dev/null)

in_wine wineboot.exe -i >/dev/null 2>&1
prefix_files >"$work/files.before"
reg_keys >"$work/keys.before"

check "silent install exits 0" quiet in_wine "$setup" /S

for f in pinglark.exe pinglark-cli.exe Uninstall.exe LICENSE.txt qt.conf Qt6Core.dll Qt6Widgets.dll \
  libcrypto-3-x64.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qopensslbackend.dll \
  translations/qtbase_zh_CN.qm; do
  [[ -f $inst/$f ]] || fail "installed: Program Files/Pinglark/$f"
done
pass "installed under Program Files/Pinglark: $(find "$inst" -type f | wc -l) files, $(du -sh "$inst" | cut -f1)"

# The programs: subsystem, icon, version resource, manifest.
check "pinglark.exe is a GUI-subsystem program" \
  grep -q 'Subsystem.*(Windows GUI)' <(x86_64-w64-mingw32-objdump -p "$inst/pinglark.exe")
check "pinglark-cli.exe is a console program" \
  grep -q 'Subsystem.*(Windows CUI)' <(x86_64-w64-mingw32-objdump -p "$inst/pinglark-cli.exe")
for exe in pinglark.exe pinglark-cli.exe; do
  check "$exe carries the icon (7 sizes)" \
    test "$(wrestool -l -t 3 "$inst/$exe" 2>/dev/null | wc -l)" -eq 7
  strings -el <(wrestool -x --raw -t 16 "$inst/$exe" 2>/dev/null) >"$work/version.txt"
  # shellcheck disable=SC2016 # expanded by the inner shell
  check "$exe version resource: Pinglark $version by Thornwick" \
    bash -c 'grep -qx ProductName "$1" && grep -qx Pinglark "$1" && grep -qx CompanyName "$1" &&
      grep -qx Thornwick "$1" && grep -qx "$2" "$1" && grep -qx "${3}.exe" "$1"' _ "$work/version.txt" "$version" "${exe%.exe}"
  check "$exe manifest: runs with the caller's rights" \
    grep -q 'level="asInvoker"' <(wrestool -x --raw -t 24 "$inst/$exe" 2>/dev/null)
done

check "Start-menu entry Pinglark.lnk (all users)" test -f "$menu/Pinglark.lnk"
reg_key "$WINEPREFIX/system.reg" "$uninst_key" >"$work/uninst.txt"
check "uninstall entry: DisplayName" grep -qxF '"DisplayName"="Pinglark"' "$work/uninst.txt"
check "uninstall entry: DisplayVersion" grep -qxF "\"DisplayVersion\"=\"$version\"" "$work/uninst.txt"
check "uninstall entry: Publisher" grep -qxF '"Publisher"="Thornwick"' "$work/uninst.txt"
check "uninstall entry: DisplayIcon" \
  grep -qxF '"DisplayIcon"="C:\\Program Files\\Pinglark\\pinglark.exe"' "$work/uninst.txt"
check "uninstall entry: UninstallString" \
  grep -qxF '"UninstallString"="\"C:\\Program Files\\Pinglark\\Uninstall.exe\""' "$work/uninst.txt"
check "uninstall entry in the 64-bit registry view only" \
  test -z "$(reg_key "$WINEPREFIX/system.reg" 'Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pinglark')"

(cd "$work" && in_wine 'C:\Program Files\Pinglark\pinglark-cli.exe' --version >"$work/cli.txt" 2>&1) || true
check "installed pinglark-cli.exe --version prints 'pinglark-cli $version'" \
  grep -qx "pinglark-cli $version" <(tr -d '\r' <"$work/cli.txt")

check "silent uninstall exits 0" quiet in_wine 'C:\Program Files\Pinglark\Uninstall.exe' /S

check "install folder removed" test ! -e "$inst"
check "Start-menu folder removed" test ! -e "$menu"
prefix_files >"$work/files.after"
if diff "$work/files.before" "$work/files.after" >"$work/files.diff"; then
  pass "no file left in the prefix (outside the temporary folders)"
else
  fail "files differ from before the install:"
  sed 's/^/         /' "$work/files.diff"
fi
reg_keys >"$work/keys.after"
if diff "$work/keys.before" "$work/keys.after" >"$work/keys.diff"; then
  pass "no registry key left"
else
  fail "registry keys differ from before the install:"
  sed 's/^/         /' "$work/keys.diff"
fi

if ((failures > 0)); then
  echo "installer-check: $failures check(s) failed"
  exit 1
fi
echo "installer-check: all checks passed"
