#!/usr/bin/env bash
# Address-enumeration benchmark: no network traffic at all.
#
#   bench/run_enumeration_bench.sh [BUILD_DIR] [PULLS]
#
# Part 1, throughput: in-order and randomised enumeration of 10.0.0.0/8 and 2001:db8::/96,
# PULLS pulls each (default 10^7), three ways: the raw number (nextAddress), the number
# written into a stack buffer (nextAddress + formatAddress, what a command-line listing
# uses) and a QString per address (next(), the scanner's feed). Rates are from process
# CPU time; wall time is shown beside it, since a busy machine inflates it.
#
# Part 2, memory: a randomised enumeration of eleven networks of 131072 addresses (seven
# IPv4 /15, four IPv6 /111) and of eleven large ones (seven IPv4 /8, four IPv6 /96). For
# each it prints, at 0, 10^6 and 10^7 pulls: the bytes live from operator new, the number
# of operator new calls so far, the bytes in use from malloc (glibc), the RSS and the
# peak RSS. The /15-sized list ends after 1,432,576 pulls, so its last row is its end.
# All columns stay flat: the state is fixed when the generator is built (one 40-byte
# record per chunk, 512 chunks per network) and pulling allocates nothing but the
# QString of each next(), which is freed before the next pull.
#
# Finally the whole program runs once more under /usr/bin/time -v (when present) for the
# kernel's own peak RSS figure.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
PULLS=${2:-10000000}
BIN=$BUILD/bench/bench_enumeration
[ -x "$BIN" ] || { echo "build bench_enumeration first: $BIN" >&2; exit 2; }

"$BIN" "$PULLS"
if [ -x /usr/bin/time ]; then
    echo
    /usr/bin/time -v "$BIN" "$PULLS" 2>&1 >/dev/null | grep -E 'Maximum resident|Elapsed' || true
fi
