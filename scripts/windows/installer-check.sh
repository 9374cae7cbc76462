#!/usr/bin/env bash
# Round trip of the Windows installer under Wine, in a fresh Wine prefix with no network but
# loopback: installs pinglark-<version>-win64-setup.exe silently (/S) over the record an older
# setup left, checks the installed programs, their resources, the Start-menu entry, the uninstall
# entry and the installer's own record, runs the installed pinglark-cli.exe --version, starts the
# window, changes settings in the registry, starts the window again and checks that they were
# kept, also by the command line; uninstalls silently and checks that nothing of it is left: no
# file, no shortcut, no registry key, only the user's settings.
# With the portable zip too: unpacks it, checks that the window and the command line keep their
# settings in Pinglark.ini beside them, not in the registry, and that nothing else is written.
#
# Usage: scripts/windows/installer-check.sh SETUP.exe [ZIP]
#        scripts/windows/installer-check.sh --build BUILD_DIR
# The second form first makes the installer and the zip from a Windows build folder with CPack,
# into a scratch folder (the CTest installer_round_trip of the Windows build runs it so).
# Needs wine64, nsis, unzip and icoutils (wrestool). `scripts/windows.sh package` runs the first
# form on the packages it made.
set -euo pipefail

usage() { echo "usage: $0 SETUP.exe [ZIP] | --build BUILD_DIR" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/pinglark-installer.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [[ $# -eq 2 && $1 == --build && -f $2/CPackConfig.cmake ]]; then
  if ! (cd "$2" && cpack -G "NSIS64;ZIP" -B "$work/package") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "installer-check: cpack failed in $2" >&2
    exit 1
  fi
  set -- "$(find "$work/package" -maxdepth 1 -name 'pinglark-*-win64-setup.exe' -print -quit)" \
    "$(find "$work/package" -maxdepth 1 -name 'pinglark-*-win64.zip' -print -quit)"
fi
[[ ($# -eq 1 || ($# -eq 2 && -f $2)) && -f $1 ]] || usage
setup=$(realpath "$1")
zip=
[[ $# -eq 1 ]] || zip=$(realpath "$2")
version=$(basename "$setup" | sed -n 's/^pinglark-\(.*\)-win64-setup\.exe$/\1/p')
[[ -n $version ]] || { echo "installer-check: $setup is not named pinglark-VERSION-win64-setup.exe" >&2; exit 2; }
command -v wrestool >/dev/null || { echo "installer-check: wrestool missing (Debian package icoutils)" >&2; exit 2; }
[[ -z $zip ]] || command -v unzip >/dev/null || { echo "installer-check: unzip missing" >&2; exit 2; }

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver

failures=0
pass() { printf 'PASS   %s\n' "$*"; }
fail() { printf 'FAIL!  %s\n' "$*"; failures=$((failures + 1)); }
quiet() { "$@" >/dev/null 2>&1; }
absent() { ! grep -qF "$1" "$2"; }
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

# Starts the window program EXE on Qt's offscreen platform and ends it once the shell command
# READY succeeds (tried every half second in the same Wine session), or after LIMIT seconds;
# prints the seconds it ran. "true" as READY with a LIMIT gives it that long.
run_window() { # EXE LIMIT READY
  local opts=(-n)
  [[ $(id -u) -eq 0 ]] || opts=(-r -n)
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare "${opts[@]}" -- bash -c '
    ip link set lo up 2>/dev/null || true
    WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu \
      "$WINE" "$1" >/dev/null 2>&1 &
    start=$SECONDS
    while ((SECONDS - start < $2)); do
      [[ $3 != true ]] && eval "$3" >/dev/null 2>&1 && break
      sleep 0.5
    done
    echo $((SECONDS - start))
    "$WINESERVER" -k
    "$WINESERVER" -w' run_window "$@"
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

# What a setup before this one kept in the machine's key of the settings' name: the new one
# takes it away (the old uninstall entry is not there, so nothing else of it runs).
old_record='HKLM\Software\Thornwick\Pinglark'
quiet in_wine reg.exe add "$old_record" /ve /d 'C:\Program Files\Pinglark' /f
quiet in_wine reg.exe add "$old_record" /v 'Start Menu Folder' /d Pinglark /f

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

# The installer's own record has a key of its own; the one under the settings' name is gone.
reg_key "$WINEPREFIX/system.reg" 'Software\\Thornwick\\Pinglark Setup' >"$work/record.txt"
check "installer's record in HKLM\Software\Thornwick\Pinglark Setup" \
  grep -qxF '@="C:\\Program Files\\Pinglark"' "$work/record.txt"
check "no record left in HKLM\Software\Thornwick\Pinglark" \
  absent '[Software\\Thornwick\\Pinglark]' "$WINEPREFIX/system.reg"

# The user's settings survive a restart, and the command line reads them: the first start
# writes the defaults, the user changes two, the next start keeps them.
settings='HKCU\Software\Thornwick\Pinglark'
app='C:\Program Files\Pinglark\pinglark.exe'
cli='C:\Program Files\Pinglark\pinglark-cli.exe'
# saveHosts is the last of the ten the window writes.
first=$(run_window "$app" 120 "\"\$WINE\" reg.exe query '$settings' /v saveHosts")
check "first start writes the settings (in ${first}s)" quiet in_wine reg.exe query "$settings" /v saveHosts
quiet in_wine reg.exe add "$settings\\test" /v template /d 'https://{}/kept' /f
quiet in_wine reg.exe add "$settings" /v saveHosts /t REG_MULTI_SZ /d 'one.example\0two.example' /f
# As long again as the first start took to write them, and more: time enough to undo them.
again=$((2 * first + 10 > 90 ? 90 : 2 * first + 10))
run_window "$app" "$again" true >/dev/null
check "next start keeps the changed setting" \
  grep -q 'https://{}/kept' <(in_wine reg.exe query "$settings\\test" /v template 2>/dev/null)
(cd "$work" && in_wine "$cli" hosts show >"$work/show.txt" 2>&1) || true
check "installed pinglark-cli.exe reads the user's settings" \
  diff <(printf 'one.example  not pinned\ntwo.example  not pinned\n') <(tr -d '\r' <"$work/show.txt")

check "silent uninstall exits 0" quiet in_wine 'C:\Program Files\Pinglark\Uninstall.exe' /S
check "uninstall leaves the user's settings" quiet in_wine reg.exe query "$settings\\test" /v template
quiet in_wine reg.exe delete 'HKCU\Software\Thornwick' /f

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

if [[ -n $zip ]]; then
  echo "installer-check: $zip (portable)"
  prefix_files >"$work/files.before"
  reg_keys >"$work/keys.before"
  portable="$drive_c/Pinglark"
  mkdir -p "$portable"
  unzip -q "$zip" -d "$work/unzipped"
  cp -a "$work/unzipped"/pinglark-*-win64/. "$portable/"
  rm -rf "$work/unzipped"
  check "zip holds the portable marker portable.txt" test -f "$portable/portable.txt"
  first=$(run_window 'C:\Pinglark\pinglark.exe' 120 "test -s '$portable/Pinglark.ini'")
  check "first start writes Pinglark.ini beside the program (in ${first}s)" test -s "$portable/Pinglark.ini"
  check "  with the ten keys" test "$(grep -c '^[a-zA-Z_]*=' "$portable/Pinglark.ini")" -eq 10
  sed -i 's|^template=.*|template=https://{}/kept|; s|^saveHosts=.*|saveHosts=one.example, two.example|' \
    "$portable/Pinglark.ini"
  again=$((2 * first + 10 > 90 ? 90 : 2 * first + 10))
  run_window 'C:\Pinglark\pinglark.exe' "$again" true >/dev/null
  check "next start keeps the changed setting" grep -qx 'template=https://{}/kept.\?' "$portable/Pinglark.ini"
  (cd "$work" && in_wine 'C:\Pinglark\pinglark-cli.exe' hosts show >"$work/show.txt" 2>&1) || true
  check "pinglark-cli.exe beside it reads Pinglark.ini" \
    diff <(printf 'one.example  not pinned\ntwo.example  not pinned\n') <(tr -d '\r' <"$work/show.txt")
  reg_keys >"$work/keys.after"
  if diff "$work/keys.before" "$work/keys.after" >"$work/keys.diff"; then
    pass "portable: no registry key written"
  else
    fail "portable: registry keys differ:"
    sed 's/^/         /' "$work/keys.diff"
  fi
  rm -rf "$portable"
  prefix_files >"$work/files.after"
  if diff "$work/files.before" "$work/files.after" >"$work/files.diff"; then
    pass "portable: no file written outside its folder"
  else
    fail "portable: files differ:"
    sed 's/^/         /' "$work/files.diff"
  fi
fi

if ((failures > 0)); then
  echo "installer-check: $failures check(s) failed"
  exit 1
fi
echo "installer-check: all checks passed"
