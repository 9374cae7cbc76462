#!/usr/bin/env bash
# Benchmarks of pinglark-cli.
#
#   bench/run_cli_bench.sh [BUILD_DIR]
#
# 1. expand: addresses per second written to /dev/null for the IPv4 /8 10.0.0.0/8, in
#    order and randomised (REPS runs each, median).
# 2. scan: 60,000 loopback addresses (in-order enumeration of eight 127.x networks:
#    /17 + /18 + /19 + /21 + /23 + /26 + /27 + /28 = 32766 + 16382 + 8190 + 2046 + 510 +
#    62 + 30 + 14) against the shared bench TLS server, beside peer-curl.sh probing the
#    same list (printed by 'pinglark-cli expand'), REPS times, alternating the order.
#    Probes per second, CPU per 1000 probes and peak RSS of each client, server CPU, and
#    the server's accept count (must equal the probe count). The scan's figures include
#    its warm-up (the first WORKERS probes spread over 2 x TIMEOUT seconds) and its final
#    wait, as a user sees them.
#
# Environment: BENCH_DIR (default <repo>/../shared/bench), PORT (default 19443; PORT+4 is the
# server's plain-HTTP status port), REPS (default 3), WORKERS (default 256; curl caps at
# 300), TIMEOUT (default 2.5), HOST (default translate.googleapis.com), OUT (default a
# temporary folder for the raw figures).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${1:-$HERE/../build}
BENCH_DIR=${BENCH_DIR:-$ROOT/../shared/bench}
PORT=${PORT:-19443}
REPS=${REPS:-3}
WORKERS=${WORKERS:-256}
TIMEOUT=${TIMEOUT:-2.5}
HOST=${HOST:-translate.googleapis.com}
CLI=$BUILD/src/cli/pinglark-cli
[ -x "$CLI" ] || { echo "build pinglark-cli first: $CLI" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

OUT=${OUT:-$(mktemp -d)}
mkdir -p "$OUT"
# The command line reads the program's settings; give it an empty store of its own.
export XDG_CONFIG_HOME=$OUT/config
mkdir -p "$XDG_CONFIG_HOME"

median() { sort -g | awk '{a[NR]=$1} END{if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# --- expand -------------------------------------------------------------------------
EXPAND=$OUT/expand.txt
: > "$EXPAND"
for mode in in-order random; do
    flag=""; [ "$mode" = random ] && flag=--random
    n=$("$CLI" expand 10.0.0.0/8 $flag | wc -l)
    for rep in $(seq 1 "$REPS"); do
        /usr/bin/time -f "%e %U %S %M" -o "$OUT/time.txt" "$CLI" expand 10.0.0.0/8 $flag > /dev/null
        read -r wall user sys rss < "$OUT/time.txt"
        echo "$mode $n $wall $user $sys $rss" | tee -a "$EXPAND" >&2
    done
done

# --- scan ---------------------------------------------------------------------------
SRV=$OUT/srv
"$BENCH_DIR/tls-server.sh" start "$SRV" "$PORT" >&2
trap '"$BENCH_DIR/tls-server.sh" stop "$SRV" "$PORT" >&2 || true' EXIT
CA=$SRV/ca.crt

RANGES=(127.16.0.0/17 127.17.0.0/18 127.18.0.0/19 127.19.0.0/21 127.20.0.0/23 127.21.0.0/26
        127.22.0.0/27 127.23.0.0/28)
"$CLI" expand "${RANGES[@]}" > "$OUT/list.txt"
N=$(wc -l < "$OUT/list.txt")
[ "$N" -eq 60000 ] || { echo "expected 60000 addresses, got $N" >&2; exit 1; }

accepts() { curl -s "http://127.0.0.1:$((PORT + 4))/server_status" | awk 'NR==3{print $1}'; }
server_cpu() {
    local total=0 pid
    for pid in $(pgrep -P "$(cat "$SRV/nginx.pid")"); do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}

CLI_CMD=("$CLI" scan "${RANGES[@]}" --limit 1000000 --workers "$WORKERS" --timeout "$TIMEOUT" --host "$HOST"
         --template "https://{}:$PORT/translate_a/element.js" --ca-file "$CA")
CURL_CMD=(env TIMEOUT="$TIMEOUT" "$BENCH_DIR/peer-curl.sh" "$OUT/list.txt" "$WORKERS" "$PORT" "$CA" "$HOST")

# One line per run: client rep wall probes/s cpu_s cpu_per_1000 rss_kb ok n accepts server_cpu_s
SCAN=$OUT/scan.txt
: > "$SCAN"
tck=$(getconf CLK_TCK)
for rep in $(seq 1 "$REPS"); do
    if [ $((rep % 2)) -eq 1 ]; then order="pinglark-cli curl"; else order="curl pinglark-cli"; fi
    for who in $order; do
        a0=$(accepts); s0=$(server_cpu)
        if [ "$who" = curl ]; then cmd=("${CURL_CMD[@]}"); else cmd=("${CLI_CMD[@]}"); fi
        /usr/bin/time -v -o "$OUT/time.txt" "${cmd[@]}" > "$OUT/out.txt" 2> "$OUT/err.txt" || true
        a1=$(accepts); s1=$(server_cpu)
        user=$(awk -F': ' '/User time/{print $2}' "$OUT/time.txt")
        sys=$(awk -F': ' '/System time/{print $2}' "$OUT/time.txt")
        rss=$(awk -F': ' '/Maximum resident/{print $2}' "$OUT/time.txt")
        elapsed=$(awk -F': ' '/Elapsed/{print $2}' "$OUT/time.txt" | awk -F: '{s=0; for(i=1;i<=NF;i++) s=s*60+$i; print s}')
        if [ "$who" = curl ]; then
            line=$(grep '^peer=' "$OUT/out.txt" | tail -1)
            get() { echo "$line" | tr ' ' '\n' | awk -F= -v k="$1" '$1==k{print $2}'; }
            n=$(get n); ok=$(get ok); wall=$(get wall_s)
        else
            n=$N; ok=$(wc -l < "$OUT/out.txt"); wall=$elapsed
        fi
        pps=$(echo "$n $wall" | awk '{printf "%.0f", $1 / $2}')
        cpu=$(echo "$user $sys" | awk '{printf "%.2f", $1 + $2}')
        per1000=$(echo "$cpu $n" | awk '{printf "%.3f", $1 / $2 * 1000}')
        scpu=$(echo "$s0 $s1 $tck" | awk '{printf "%.2f", ($2 - $1) / $3}')
        echo "$who $rep $wall $pps $cpu $per1000 $rss $ok $n $((a1 - a0 - 1)) $scpu" | tee -a "$SCAN" >&2
        sleep 2
    done
done

python3 - "$EXPAND" "$SCAN" "$WORKERS" <<'PY'
import statistics, sys
exp = [l.split() for l in open(sys.argv[1]) if l.strip()]
print("expand 10.0.0.0/8 > /dev/null (median of runs)")
for mode in ("in-order", "random"):
    rs = [r for r in exp if r[0] == mode]
    n = int(rs[0][1])
    wall = statistics.median(float(r[2]) for r in rs)
    cpu = statistics.median(float(r[3]) + float(r[4]) for r in rs)
    rss = max(int(r[5]) for r in rs) / 1024
    print(f"  {mode:8s} {n} addresses  wall {wall:.2f} s  {n / wall / 1e6:.1f} M addresses/s"
          f"  (CPU {cpu:.2f} s, {n / max(cpu, 1e-9) / 1e6:.1f} M/s CPU)  peak RSS {rss:.1f} MB")
rows = [l.split() for l in open(sys.argv[2]) if l.strip()]
print(f"scan of 60000 loopback addresses, {sys.argv[3]} at a time")
print("client        runs  probes/s median [min-max]  CPU s/1000 median [min-max]  peak RSS MB  ok=n  accepts=n  server CPU s")
for who in ("pinglark-cli", "curl"):
    rs = [r for r in rows if r[0] == who]
    if not rs:
        continue
    pps = [float(r[3]) for r in rs]
    cpu = [float(r[5]) for r in rs]
    rss = max(int(r[6]) for r in rs) / 1024
    ok = all(r[7] == r[8] for r in rs)
    acc = all(r[9] == r[8] for r in rs)
    scpu = statistics.median(float(r[10]) for r in rs)
    print(f"{who:13s} {len(rs):4d}  {statistics.median(pps):7.0f} [{min(pps):.0f}-{max(pps):.0f}]"
          f"       {statistics.median(cpu):.3f} [{min(cpu):.3f}-{max(cpu):.3f}]"
          f"       {rss:7.1f}     {'yes' if ok else 'NO'}   {'yes' if acc else 'NO'}   {scpu:.2f}")
PY
echo "raw figures in $OUT" >&2
