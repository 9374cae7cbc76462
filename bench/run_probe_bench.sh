#!/usr/bin/env bash
# Compares the probe engine (bench_probe) with the reference peers (curl, aiohttp) on
# loopback, then checks its latency fidelity through a relay that adds a known delay.
#
#   bench/run_probe_bench.sh            # build dir ./build, 3 repetitions
#   BUILD_DIR=build-x REPS=5 bench/run_probe_bench.sh
#   BASELINE=old/bench_probe CLIENTS="pinglark baseline" FIDELITY=0 CALLGRIND=1 \
#       bench/run_probe_bench.sh        # this build against another one, same runs
#
# Environment: BUILD_DIR (default <repo>/build), PEERS (the bench folder with
# tls-server.sh and the peers, default <repo>/../shared/bench), PORT (first of the five
# server ports, default 28443), REPS (default 3), N (addresses, default 4000),
# CONCS (default "64 256"), MODE (bench_probe mode: speedtest or scan, default speedtest),
# FIDELITY (1 to run the relay check, default 1), BASELINE (another bench_probe, e.g. of
# the branch point, run as client "baseline"), CLIENTS (the clients to rotate, default
# "pinglark curl aiohttp", plus "baseline" when BASELINE is set), PHASES (1, the default:
# pinglark also takes every probe's record as the window and the command line do),
# CALLGRIND (1: instructions per probe of pinglark and baseline under callgrind, from the
# difference of a 400- and a 100-probe run, so that start-up cancels out). A client
# "rate:R" is this build's bench_probe with --rate R (new connections a second), to set the
# cost of a rate beside the unlimited engine in the same runs. RATE_CHECK (1: after the
# runs, REPS scans of SECONDS_RUN (default 10) at RATE_CHECK_RATE (default 50) connections
# a second, each stopped by the clock, and the connections the server accepted in each,
# against rate x seconds).
# All traffic stays on 127.0.0.0/8 and ::1.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${BUILD_DIR:-$ROOT/build}
PEERS=${PEERS:-$ROOT/../shared/bench}
PORT=${PORT:-28443}
REPS=${REPS:-3}
N=${N:-4000}
CONCS=${CONCS:-"64 256"}
MODE=${MODE:-speedtest}
FIDELITY=${FIDELITY:-1}
BASELINE=${BASELINE:-}
PHASES=${PHASES:-1}
CALLGRIND=${CALLGRIND:-0}
RATE_CHECK=${RATE_CHECK:-0}
RATE_CHECK_RATE=${RATE_CHECK_RATE:-50}
SECONDS_RUN=${SECONDS_RUN:-10}
if [ -n "$BASELINE" ]; then
    CLIENTS=${CLIENTS:-"pinglark baseline curl aiohttp"}
    [ -x "$BASELINE" ] || { echo "BASELINE is no program ($BASELINE)" >&2; exit 2; }
else
    CLIENTS=${CLIENTS:-"pinglark curl aiohttp"}
fi
PHASE_ARGS=()
[ "$PHASES" = 1 ] && PHASE_ARGS=(--phases)
HOST=translate.googleapis.com
BENCH=$BUILD/bench/bench_probe
PY=/usr/bin/python3

[ -x "$BENCH" ] || { echo "build bench_probe first ($BENCH)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

W=$(mktemp -d)
RELAY_PID=
cleanup() {
    [ -n "$RELAY_PID" ] && kill "$RELAY_PID" 2>/dev/null || true
    "$PEERS/tls-server.sh" stop "$W/srv" >/dev/null 2>&1 || true
    rm -rf "$W"
}
trap cleanup EXIT

ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
"$PEERS/tls-server.sh" start "$W/srv" "$PORT"
CA=$W/srv/ca.crt
"$PEERS/make-list.sh" "$N" >"$W/list.txt"
echo ::1 >>"$W/list.txt"
NPROBES=$(grep -c . "$W/list.txt")

accepts() { curl -s "http://127.0.0.1:$((PORT + 4))/server_status" | awk 'NR==3{print $1}'; }
server_ticks() {
    local s=0 p
    for p in $(pgrep -P "$(cat "$W/srv/nginx.pid")"); do
        s=$((s + $(awk '{print $14 + $15}' "/proc/$p/stat")))
    done
    echo "$s"
}
TCK=$(getconf CLK_TCK)

client_argv() { # who conc port list -> ARGV
    case "$1" in
    pinglark) ARGV=("$BENCH" "$4" "$2" "$3" "$CA" "$HOST" --mode "$MODE" "${PHASE_ARGS[@]}") ;;
    rate:*) ARGV=("$BENCH" "$4" "$2" "$3" "$CA" "$HOST" --mode "$MODE" "${PHASE_ARGS[@]}" --rate "${1#rate:}") ;;
    baseline) ARGV=("$BASELINE" "$4" "$2" "$3" "$CA" "$HOST" --mode "$MODE") ;;
    curl) ARGV=("$PEERS/peer-curl.sh" "$4" "$2" "$3" "$CA" "$HOST") ;;
    aiohttp) ARGV=("$PY" "$PEERS/peer-aiohttp.py" "$4" "$2" "$3" "$CA" "$HOST") ;;
    esac
}
run_client() {
    client_argv "$@"
    "${ARGV[@]}"
}
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }

read -r -a CLIENTS <<<"$CLIENTS"
NC=${#CLIENTS[@]}
# Warm-up run per client (installs missing peer packages, fills caches); not counted.
for who in "${CLIENTS[@]}"; do
    run_client "$who" 64 "$PORT" "$W/list.txt" >/dev/null 2>&1 || true
done

RESULTS=$W/results.tsv
: >"$RESULTS"
for r in $(seq 1 "$REPS"); do
    for c in $CONCS; do
        for i in $(seq 0 $((NC - 1))); do
            who=${CLIENTS[$(((i + r) % NC))]}
            sleep 2
            a0=$(accepts)
            s0=$(server_ticks)
            client_argv "$who" "$c" "$PORT" "$W/list.txt"
            /usr/bin/time -v -o "$W/time.txt" "${ARGV[@]}" >"$W/out.txt"
            s1=$(server_ticks)
            a1=$(accepts)
            line=$(grep '^peer=' "$W/out.txt")
            echo "rep=$r $line" >&2
            grep '^failures:' "$W/out.txt" >&2 || true
            user=$(awk -F': ' '/User time/{print $2}' "$W/time.txt")
            sys=$(awk -F': ' '/System time/{print $2}' "$W/time.txt")
            rss=$(awk -F': ' '/Maximum resident/{print $2}' "$W/time.txt")
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$who" "$c" "$r" "$(field n "$line")" \
                "$(field ok "$line")" "$(field probes_per_s "$line")" "$(field median_ms "$line")" \
                "$(echo "$user + $sys" | bc -l)" \
                "$(echo "($s1 - $s0) / $TCK" | bc -l)" "$((a1 - a0 - 1))" "$rss" >>"$RESULTS"
        done
    done
done

echo
echo "== throughput and CPU ($NPROBES probes per run, $REPS repetitions, mode $MODE) =="
"$PY" - "$RESULTS" <<'EOF'
import statistics, sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
by = {}
for who, c, r, n, ok, pps, med, cpu, scpu, acc, rss in rows:
    d = by.setdefault((who, int(c)), {"pps": [], "cpu": [], "scpu": [], "med": [], "bad": 0, "rss": []})
    n = int(n)
    d["pps"].append(float(pps))
    d["cpu"].append(float(cpu) / n * 1000)
    d["scpu"].append(float(scpu) / n * 1000)
    d["med"].append(float(med))
    d["rss"].append(int(rss))
    if int(ok) != n or int(acc) != n:
        d["bad"] += 1
def m(v):
    return statistics.median(v)
print(f"{'client':9} {'conc':>4} {'probes/s median (range)':>26} {'client CPU ms/probe':>20} "
      f"{'server CPU ms/probe':>20} {'median ms':>10} {'max RSS KiB':>11} runs with ok/accepts != n")
for (who, c), d in sorted(by.items(), key=lambda k: (k[0][1], k[0][0])):
    rng = f"{m(d['pps']):.0f} ({min(d['pps']):.0f}-{max(d['pps']):.0f})"
    print(f"{who:9} {c:>4} {rng:>26} {m(d['cpu']):>20.3f} {m(d['scpu']):>20.3f} {m(d['med']):>10.2f} "
          f"{max(d['rss']):>11} {d['bad']}")
print()
for c in sorted({k[1] for k in by}):
    p = by.get(("pinglark", c))
    if not p:
        continue
    for peer in ("curl", "aiohttp"):
        q = by.get((peer, c))
        if q:
            print(f"c={c}: probes/s pinglark/{peer} = {m(p['pps']) / m(q['pps']):.2f}x "
                  f"(target >= 1.8x); client CPU per probe pinglark/{peer} = {m(p['cpu']) / m(q['cpu']):.2f} "
                  f"(target vs curl <= 0.50)")
    for (who, cc), q in sorted(by.items()):
        if cc == c and who.startswith("rate:"):
            pairs = [a / b for a, b in zip(q["cpu"], p["cpu"])]
            print(f"c={c}: {who}: probes/s {m(q['pps']):.0f} against {m(p['pps']):.0f} unlimited; client CPU "
                  f"per probe {who}/pinglark = {m(q['cpu']) / m(p['cpu']):.3f} (per repetition "
                  f"{' '.join(f'{x:.3f}' for x in pairs)})")
    q = by.get(("baseline", c))
    if q:
        # Paired by repetition: each pair ran back to back on the same load.
        pairs = [a / b for a, b in zip(p["cpu"], q["cpu"])]
        print(f"c={c}: client CPU per probe pinglark/baseline = {m(p['cpu']) / m(q['cpu']):.3f} "
              f"(median of runs; per repetition {' '.join(f'{x:.3f}' for x in pairs)}, "
              f"median {m(pairs):.3f}; target <= 1.03)")
EOF

if [ "$CALLGRIND" = 1 ] && [ -n "$BASELINE" ]; then
    command -v valgrind >/dev/null || { echo "CALLGRIND=1 needs valgrind" >&2; exit 2; }
    echo
    echo "== instructions per probe under callgrind (speedtest, concurrency 8; 400 minus 100 probes) =="
    "$PEERS/make-list.sh" 100 127.3.0.1 >"$W/cg100.txt"
    "$PEERS/make-list.sh" 400 127.3.0.1 >"$W/cg400.txt"
    instructions() { # program list [args] -> total Ir of the client
        local out=$W/cg.out
        valgrind --tool=callgrind --callgrind-out-file="$out" "$1" "$2" 8 "$PORT" "$CA" "$HOST" \
            --timeout 20 "${@:3}" >/dev/null 2>&1
        awk '/^summary:/{print $2}' "$out"
    }
    for r in $(seq 1 "$REPS"); do
        for who in pinglark baseline; do
            prog=$BENCH
            extra=("${PHASE_ARGS[@]}")
            [ "$who" = baseline ] && prog=$BASELINE && extra=()
            small=$(instructions "$prog" "$W/cg100.txt" "${extra[@]}")
            large=$(instructions "$prog" "$W/cg400.txt" "${extra[@]}")
            echo "$who $(((large - small) / 300))"
        done
    done >"$W/callgrind.txt"
    "$PY" - "$W/callgrind.txt" <<'EOF'
import statistics, sys
by = {}
for line in open(sys.argv[1]):
    who, ir = line.split()
    by.setdefault(who, []).append(int(ir))
for who, v in by.items():
    print(f"{who:9} instructions per probe: median {statistics.median(v):.0f} (runs {v})")
if "pinglark" in by and "baseline" in by:
    ratio = statistics.median(by["pinglark"]) / statistics.median(by["baseline"])
    print(f"ratio pinglark/baseline = {ratio:.4f}")
EOF
fi

if [ "$RATE_CHECK" = 1 ]; then
    echo
    echo "== connections over a ${SECONDS_RUN} s scan at --rate $RATE_CHECK_RATE (server accepts) =="
    "$PEERS/make-list.sh" 20000 127.4.0.1 >"$W/list-rate.txt"
    expected=$(echo "$RATE_CHECK_RATE * $SECONDS_RUN" | bc -l)
    for r in $(seq 1 "$REPS"); do
        sleep 2
        a0=$(accepts)
        line=$("$BENCH" "$W/list-rate.txt" 64 "$PORT" "$CA" "$HOST" --mode scan --rate "$RATE_CHECK_RATE" \
            --seconds "$SECONDS_RUN" | grep '^peer=')
        a1=$(accepts)
        echo "$((a1 - a0 - 1)) $(field done "$line")"
    done >"$W/rate.txt"
    "$PY" - "$W/rate.txt" "$expected" <<'EOF'
import statistics, sys
expected = float(sys.argv[2])
counts = [int(l.split()[0]) for l in open(sys.argv[1]) if l.strip()]
for n in counts:
    print(f"accepted {n} ({(n - expected) / expected * 100:+.2f} % against {expected:.0f})")
med = statistics.median(counts)
print(f"median {med:.0f} ({(med - expected) / expected * 100:+.2f} %), range {min(counts)}-{max(counts)}; "
      f"target within 1 %")
EOF
fi

if [ "$FIDELITY" = 1 ]; then
    echo
    echo "== latency fidelity through delay-relay.py (20 ms per server flight) =="
    echo "(curl at concurrency 8 is the control: it shows what the relay itself adds at 8)"
    RPORT=$((PORT + 20))
    "$PEERS/make-list.sh" 200 127.2.0.1 >"$W/list200.txt"
    "$PY" "$PEERS/delay-relay.py" "$RPORT" "$PORT" 20 --max-seconds 600 >/dev/null 2>&1 &
    RELAY_PID=$!
    sleep 1
    for spec in "pinglark 1 $PORT direct" "curl 1 $PORT direct" "pinglark 1 $RPORT relay" \
        "pinglark 8 $RPORT relay" "curl 1 $RPORT relay" "curl 8 $RPORT relay"; do
        set -- $spec
        sleep 1
        line=$(run_client "$1" "$2" "$3" "$W/list200.txt" | grep '^peer=')
        echo "$4 20ms=$([ "$4" = relay ] && echo yes || echo no) $line"
    done
    kill "$RELAY_PID" 2>/dev/null || true
    RELAY_PID=
fi
