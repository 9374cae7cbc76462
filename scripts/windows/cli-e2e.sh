#!/usr/bin/env bash
# End to end under Wine: pinglark-cli.exe against the bench's loopback nginx (tls-server.sh),
# both in one network namespace that has nothing but loopback. It speed-tests loopback
# addresses, scans a small loopback range, pins an address in the Wine prefix's own hosts file
# (C:\windows\system32\drivers\etc\hosts, the program's default path), lists the history and
# undoes the change.
#   cli-e2e.sh BUILD_DIR [BENCH_DIR]
# BUILD_DIR holds pinglark-cli.exe with its runtime deployed (scripts/windows.sh build).
# Exit status 0 when every check passed, 77 when the bench kit or nginx is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [[ ${1:-} != --inside ]]; then
  build=$(cd "${1:?usage: cli-e2e.sh BUILD_DIR [BENCH_DIR]}" && pwd)
  bench=${2:-$here/../../../shared/bench}
  if [[ ! -x $bench/tls-server.sh ]] || { ! command -v nginx >/dev/null && [[ ! -x /usr/sbin/nginx ]]; }; then
    echo "cli-e2e: skipped: needs the bench kit ($bench) and nginx"
    exit 77
  fi
  bench=$(cd "$bench" && pwd)
  [[ -f $build/pinglark-cli.exe && -f $build/qt.conf ]] ||
    { echo "cli-e2e: $build has no deployed pinglark-cli.exe (run scripts/windows.sh build)"; exit 1; }
  # A prefix of its own, one run at a time; its hosts file and history start afresh each run.
  mkdir -p "$build/wine"
  exec {lock_fd}>"$build/wine/e2e.lock"
  flock "$lock_fd"
  work=$(mktemp -d "$build/wine/e2e-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  unshare_opts=(-n)
  [[ $(id -u) -eq 0 ]] || unshare_opts=(-r -n)
  rc=0
  env WINEPREFIX="$build/wine/e2e-prefix" WINEARCH=win64 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" WINEQT_QPA_PLATFORM=offscreen \
    unshare "${unshare_opts[@]}" -- "$0" --inside "$build" "$bench" "$work" || rc=$?
  exit $rc
fi

# ---- inside the namespace
build=$2
bench=$3
work=$4
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
port=8443
host=translate.googleapis.com
ip link set lo up
mkdir -p "$WINEPREFIX"

fails=0
ok() { printf 'ok    %s\n' "$*"; }
bad() {
  printf 'FAIL  %s\n' "$*"
  fails=$((fails + 1))
}

finish() {
  "$bench/tls-server.sh" stop "$work/srv" >/dev/null 2>&1 || true
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}
trap finish EXIT

"$bench/tls-server.sh" start "$work/srv" "$port" >"$work/nginx.log" 2>&1 ||
  { cat "$work/nginx.log"; echo "cli-e2e: nginx did not start"; exit 1; }
"$wineserver" -p

cli() { (cd "$build" && "$wine" ./pinglark-cli.exe "$@"); }
# Runs the command line; its output in $out (CR LF as LF), its exit status in $status.
run() {
  status=0
  out=$(cli "$@" 2>"$work/err" | tr -d '\r') || status=$?
  err=$(tr -d '\r' <"$work/err")
}

# First use creates the prefix; the hosts file is Wine's own from then on.
cli --version >/dev/null 2>&1 || true
hosts=$WINEPREFIX/drive_c/windows/system32/drivers/etc/hosts
printf '# hosts of the end-to-end run\r\n127.0.0.1 localhost\r\n' >"$hosts"
rm -rf "$WINEPREFIX/drive_c/ProgramData/Pinglark"
cp "$hosts" "$work/hosts.before"

# Unix paths as Wine shows them: drive Z: is the Unix root.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
ca=$(winpath "$work/srv/ca.crt")
good="https://{}:$port/translate_a/element.js"
probe=(--host "$host" --template "$good" --ca-file "$ca" --timeout 5)

# Speed test of three loopback addresses, IPv6 among them.
printf '127.0.0.1\r\n127.0.0.2\r\n::1\r\n' >"$work/list.txt"
run test "$(winpath "$work/list.txt")" --repeat 1 "${probe[@]}"
if ((status == 0)) && [[ $(grep -cE '^(127\.0\.0\.[12]|::1) [0-9]+ms$' <<<"$out") == 3 ]]; then
  ok "test: 3 loopback addresses passed"
else
  bad "test: exit $status, out: $out, err: $err"
fi

# The name in the certificate is checked: the wrong-host port fails every address.
run test "$(winpath "$work/list.txt")" --repeat 1 --host "$host" \
  --template "https://{}:$((port + 1))/translate_a/element.js" --ca-file "$ca" --timeout 5
if ((status == 1)) && [[ -z $out ]]; then
  ok "test: wrong host name fails (exit 1)"
else
  bad "test of the wrong-host port: exit $status, out: $out, err: $err"
fi

# A small range scan: 16 loopback addresses, stops after 4 answers.
run scan 127.9.0.0/28 --limit 4 --workers 4 "${probe[@]}"
n=$(grep -cE '^127\.9\.0\.([0-9]|1[0-5])$' <<<"$out" || true)
if ((status == 0)) && ((n >= 4)) && [[ $(wc -l <<<"$out") == "$n" ]]; then
  ok "scan: $n addresses of 127.9.0.0/28 answered"
else
  bad "scan: exit $status, out: $out, err: $err"
fi

# Pin in the prefix's hosts file (the default path), show it, list the history, undo.
run hosts write 127.9.0.3 --hosts "$host"
if ((status == 0)) && [[ $(cat "$hosts") == $'# hosts of the end-to-end run\r\n127.0.0.1 localhost\r\n127.9.0.3 '"$host"$'\r' ]]; then
  ok "hosts write: line added with CR LF"
else
  bad "hosts write: exit $status, err: $err, file: $(od -c "$hosts" | head -n 8)"
fi

run hosts show --hosts "$host"
if ((status == 0)) && [[ $out == "$host  127.9.0.3  line 3" ]]; then
  ok "hosts show: the pin is shown"
else
  bad "hosts show: exit $status, out: $out, err: $err"
fi

run hosts history --json
versions=$(grep -o '"version"' <<<"$out" | wc -l || true)
if ((status == 0)) && ((versions == 1)) && [[ $out == *'"change"'* ]]; then
  ok "hosts history: the version before the write is listed"
else
  bad "hosts history: exit $status, out: $out, err: $err"
fi

run hosts undo
if ((status == 0)) && cmp -s "$hosts" "$work/hosts.before"; then
  ok "hosts undo: the file is byte for byte as before"
else
  bad "hosts undo: exit $status, err: $err, file: $(od -c "$hosts" | head -n 8)"
fi

if ((fails > 0)); then
  echo "cli-e2e: $fails check(s) failed"
  exit 1
fi
echo "cli-e2e: all checks passed"
