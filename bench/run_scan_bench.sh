#!/usr/bin/env bash
# Range-scan benchmark against the loopback TLS server of the shared bench folder.
#
#   bench/run_scan_bench.sh [BUILD_DIR]
#
# Probes every address of 127.16.0.0/16 except those ending in .0 or .255 (65024
# addresses: what the randomised enumeration of that /16 yields) with bench_scan
# (the scanner's own path) and with peer-curl.sh on the same list, at 256 and 1024
# workers (curl caps at 300), REPS times, rotating the order. Then compares the peak RSS
# of bench_scan over a /18 and over the /16.
#
# Environment: BENCH_DIR (default <repo>/../shared/bench), PORT (default 18443; PORT+4 is
# the server's plain-HTTP status port), REPS (default 3), CONCURRENCY (default "256 1024"),
# TIMEOUT (default 2.5), HOST (default translate.googleapis.com).
# Every figure is written to OUT (default a temporary folder, printed at the end).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${1:-$HERE/../build}
BENCH_DIR=${BENCH_DIR:-$ROOT/../shared/bench}
PORT=${PORT:-18443}
REPS=${REPS:-3}
CONCURRENCY=${CONCURRENCY:-256 1024}
TIMEOUT=${TIMEOUT:-2.5}
HOST=${HOST:-translate.googleapis.com}
BIN=$BUILD/bench/bench_scan
[ -x "$BIN" ] || { echo "build bench_scan first: $BIN" >&2; exit 2; }

OUT=${OUT:-$(mktemp -d)}
SRV=$OUT/srv
mkdir -p "$OUT"
"$BENCH_DIR/tls-server.sh" start "$SRV" "$PORT" >&2
trap '"$BENCH_DIR/tls-server.sh" stop "$SRV" "$PORT" >&2 || true' EXIT
CA=$SRV/ca.crt

accepts() { curl -s "http://127.0.0.1:$((PORT + 4))/server_status" | awk 'NR==3{print $1}'; }
server_cpu() {
    local total=0 pid
    for pid in $(pgrep -P "$(cat "$SRV/nginx.pid")"); do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}

RANGE=127.16.0.0/16
"$BIN" --print-list --range "$RANGE" > "$OUT/list16.txt"
N=$(wc -l < "$OUT/list16.txt")
echo "list: $N addresses of $RANGE" >&2

# /usr/bin/time runs programs, not shell functions: each client is an argument list.
client_args() {
    case $1 in
        pinglark) ARGS=("$BIN" --range "$RANGE" --port "$PORT" --ca "$CA" --host "$HOST" --workers "$2"
                        --timeout "$TIMEOUT" --warmup 0) ;;
        curl) ARGS=(env TIMEOUT="$TIMEOUT" "$BENCH_DIR/peer-curl.sh" "$OUT/list16.txt" "$2" "$PORT" "$CA" "$HOST") ;;
    esac
}

# One result line per run: client concurrency rep wall probes/s cpu_s cpu_s_per_1000 rss_kb ok n accepts server_cpu_s
RESULTS=$OUT/results.txt
: > "$RESULTS"
tck=$(getconf CLK_TCK)
for rep in $(seq 1 "$REPS"); do
    for c in $CONCURRENCY; do
        if [ $((rep % 2)) -eq 1 ]; then order="pinglark curl"; else order="curl pinglark"; fi
        for who in $order; do
            a0=$(accepts); s0=$(server_cpu)
            client_args "$who" "$c"
            /usr/bin/time -v -o "$OUT/time.txt" "${ARGS[@]}" > "$OUT/out.txt" 2> "$OUT/err.txt" || true
            a1=$(accepts); s1=$(server_cpu)
            line=$(grep '^peer=' "$OUT/out.txt" | tail -1 || true)
            [ -n "$line" ] || { echo "$who at $c gave no summary:" >&2; cat "$OUT/err.txt" >&2; exit 1; }
            get() { echo "$line" | tr ' ' '\n' | awk -F= -v k="$1" '$1==k{print $2}'; }
            user=$(awk -F': ' '/User time/{print $2}' "$OUT/time.txt")
            sys=$(awk -F': ' '/System time/{print $2}' "$OUT/time.txt")
            rss=$(awk -F': ' '/Maximum resident/{print $2}' "$OUT/time.txt")
            n=$(get n); ok=$(get ok); wall=$(get wall_s); pps=$(get probes_per_s)
            cpu=$(echo "$user $sys" | awk '{printf "%.2f", $1 + $2}')
            per1000=$(echo "$cpu $n" | awk '{printf "%.3f", $1 / $2 * 1000}')
            scpu=$(echo "$s0 $s1 $tck" | awk '{printf "%.2f", ($2 - $1) / $3}')
            echo "$who $c $rep $wall $pps $cpu $per1000 $rss $ok $n $((a1 - a0 - 1)) $scpu" | tee -a "$RESULTS" >&2
            sleep 2
        done
    done
done

# Peak memory as the range grows: a /18 against the /16, same workers.
MEM=$OUT/memory.txt
: > "$MEM"
for range in 127.16.0.0/18 127.16.0.0/16; do
    /usr/bin/time -v -o "$OUT/time.txt" "$BIN" --range "$range" --port "$PORT" --ca "$CA" --host "$HOST" \
        --workers 1024 --timeout "$TIMEOUT" --warmup 0 > "$OUT/out.txt" || true
    n=$(grep -o ' n=[0-9]*' "$OUT/out.txt" | cut -d= -f2)
    rss=$(awk -F': ' '/Maximum resident/{print $2}' "$OUT/time.txt")
    echo "$range $n $rss" | tee -a "$MEM" >&2
    sleep 2
done

python3 - "$RESULTS" "$MEM" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
print("client     conc  runs  probes/s median [min-max]   CPU s/1000 median [min-max]  peak RSS MB  ok/n  accepts=n  server CPU s")
by = {}
for r in rows:
    by.setdefault((r[1], r[0]), []).append(r)
for (c, who), rs in sorted(by.items(), key=lambda kv: (int(kv[0][0]), kv[0][1])):
    pps = [float(r[4]) for r in rs]
    cpu = [float(r[6]) for r in rs]
    rss = max(int(r[7]) for r in rs) / 1024
    ok = all(r[8] == r[9] for r in rs)
    acc = all(r[10] == r[9] for r in rs)
    scpu = statistics.median(float(r[11]) for r in rs)
    print(f"{who:9s} {c:>5s} {len(rs):5d}  {statistics.median(pps):7.0f} [{min(pps):.0f}-{max(pps):.0f}]"
          f"        {statistics.median(cpu):.3f} [{min(cpu):.3f}-{max(cpu):.3f}]"
          f"       {rss:7.1f}     {'yes' if ok else 'NO'}   {'yes' if acc else 'NO'}   {scpu:.2f}")
for c in sorted({k[0] for k in by}, key=int):
    if (c, "pinglark") in by and (c, "curl") in by:
        p = statistics.median(float(r[4]) for r in by[(c, "pinglark")])
        q = statistics.median(float(r[4]) for r in by[(c, "curl")])
        pc = statistics.median(float(r[6]) for r in by[(c, "pinglark")])
        qc = statistics.median(float(r[6]) for r in by[(c, "curl")])
        print(f"ratio at {c}: probes/s pinglark/curl = {p / q:.2f}, CPU per probe pinglark/curl = {pc / qc:.2f}")
print("peak RSS of bench_scan at 1024 workers:")
for l in open(sys.argv[2]):
    rng, n, rss = l.split()
    print(f"  {rng}: {n} probes, {int(rss) / 1024:.1f} MB")
PY
echo "raw figures in $OUT" >&2
