#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into ./build-fuzz and runs them.
# Usage: scripts/fuzz.sh [SECONDS]   fuzz each target for SECONDS (default 60), starting
#                                    from its committed corpus, new inputs going to a
#                                    scratch corpus (the committed one never grows)
#        scripts/fuzz.sh --corpus    run each target once over its committed corpus only
#                                    (the regression run of scripts/test.sh)
# FUZZ_BUILD_DIR and FUZZ_WORK_DIR (scratch corpora, logs, crash reproducers) may be set;
# FUZZ_TARGETS="hosts probe" fuzzes only those (to run several at once, one call each).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=${FUZZ_WORK_DIR:-$build/work}
jobs=${JOBS:-$(nproc)}
targets=(range lists probe hosts)
if [[ -n "${FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
  for t in "${targets[@]}"; do
    [[ $t =~ ^(range|lists|probe|hosts)$ ]] || { echo "fuzz.sh: no fuzz target '$t'" >&2; exit 2; }
  done
fi

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [[ -z "$cxx" ]]; then
  echo "fuzz.sh: clang++ not found (scripts/deps.sh installs clang-14 and libclang-rt-14-dev)" >&2
  exit 2
fi
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[[ -n "$symbolizer" ]] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

launcher=()
[[ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]] && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
  -DPINGLARK_BUILD_FUZZERS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

if [[ "${1:-}" == "--corpus" ]]; then
  cd "$build"
  exec ctest --output-on-failure -L fuzz -j "$jobs"
fi

secs=${1:-60}
[[ "$secs" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS] | --corpus" >&2; exit 2; }
failed=0
for t in "${targets[@]}"; do
  dir="$work/$t"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  dict=()
  [[ -f "$root/fuzz/$t.dict" ]] && dict=(-dict="$root/fuzz/$t.dict")
  echo "== fuzz_$t: ${secs}s (log: $dir/fuzz.log)"
  set +e
  "$build/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "${dict[@]}" "$dir/corpus" "$root/fuzz/corpus/$t" >"$dir/fuzz.log" 2>&1
  status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/fuzz.log")
  cov=$(grep -o 'cov: [0-9]*' "$dir/fuzz.log" | tail -1 || true)
  printf '   %s runs, %s/s, %s edges\n' "${runs:-?}" "${rate:-?}" "${cov#cov: }"
  found=$(grep -o "Test unit written to .*" "$dir/fuzz.log" | sed 's/Test unit written to //' || true)
  if [[ $status -ne 0 || -n "$found" ]]; then
    failed=1
    grep -E 'check failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$dir/fuzz.log" | head -3 | sed 's/^/   /'
    echo "   FOUND: reproducer ${found:-(none written; see the log)}"
    echo "   reproduce: $build/fuzz/fuzz_$t ${found:-}"
  fi
done
exit $failed
