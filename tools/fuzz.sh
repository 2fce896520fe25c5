#!/usr/bin/env bash
# Builds every registered fuzz target (tabrix_fuzzer in cmake/Tabrix.cmake) with clang,
# ASan and UBSan (in the test build, see below), runs each over its checked-in seeds and prints each target's coverage
# (edges) and executions. Any crash, leak, timeout or out-of-memory fails the script; its
# reproducer stays in <build>/fuzz/<target>/artifacts/.
#
#   tools/fuzz.sh          the reproducible short run of CI: seed 1, each target's fixed
#                          number of runs (RUNS of tabrix_fuzzer), from its seeds alone
#   tools/fuzz.sh seeds    rewrites the binary seeds from the project's own writers
#                          (every tabrix_fuzz_seeder), then stops
#
#   FUZZ_SECONDS   a longer run of this many seconds per target instead of the short one: a
#                  random seed (or FUZZ_SEED), and a work corpus kept in the build folder that
#                  grows from run to run
#   FUZZ_TARGETS   names of the targets to run (space-separated; default all)
#   FUZZ_JOBS      targets run at once (default: the number of cores)
#   FUZZ_BUILD_DIR build folder (default: build-test, the test build of tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# The fuzz targets live in the sanitized clang test build (tools/test-build.sh), whose
# libraries carry the coverage instrumentation: after tools/test.sh, only the run is left.
TABRIX_BUILD_TYPE=Debug TABRIX_SANITIZE=ON TABRIX_CXX=${TABRIX_CXX:-clang++}
. tools/test-build.sh

build=${FUZZ_BUILD_DIR:-build-test}
cores=$(nproc)
build_jobs=$cores
configure_test_build "$build" >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
rm -f "$build.configure.log"

if [ "${1:-}" = seeds ]; then
  [ -s "$build/seeders.tsv" ] || { echo "no seed writers registered"; exit 0; }
  cmake --build "$build" --target fuzz_seeders -j "$build_jobs"
  while IFS=$'\t' read -r name bin corpus; do
    echo "$name -> $corpus"
    "$bin" "$corpus"
  done <"$build/seeders.tsv"
  exit 0
fi

list="$build/fuzzers.tsv"
[ -s "$list" ] || { echo "no fuzz targets registered"; exit 0; }
cmake --build "$build" --target fuzzers -j "$build_jobs"

# One target: its flags, its log, its result line in <dir>/result.
run_target() {
  local name=$1 bin=$2 seeds=$3 dict=$4 runs=$5
  local dir="$build/fuzz/$name"
  local work="$dir/corpus"
  mkdir -p "$dir"
  rm -rf "$dir/artifacts" "$dir/result"
  mkdir -p "$dir/artifacts"
  # The fuzzer runs in its folder under short names and a fixed environment: their sizes
  # move the stack, and with it the compared addresses that feed the mutations.
  ln -sfn "$(realpath "$bin")" "$dir/fuzzer"
  ln -sfn "$(realpath "$seeds")" "$dir/seeds"
  local flags=(-rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix=artifacts/)
  if [ "$dict" != "-" ]; then
    ln -sfn "$(realpath "$dict")" "$dir/dict"
    flags+=(-dict=dict)
  fi
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    flags+=("-seed=${FUZZ_SEED:-0}" "-max_total_time=$FUZZ_SECONDS")
  else
    # Reproducible: a fresh work corpus, so that only the seeds and the fixed seed decide;
    # no rereading of it on a timer, and fixed addresses.
    rm -rf "$work"
    flags+=(-seed=1 "-runs=$runs" -reload=0 -max_total_time=30)
  fi
  mkdir -p "$work"
  local status=0
  (cd "$dir" && env -i PATH=/usr/bin:/bin TMPDIR=/tmp ASAN_OPTIONS="$ASAN_OPTIONS" \
      UBSAN_OPTIONS="$UBSAN_OPTIONS" "${fixed_addresses[@]}" ./fuzzer "${flags[@]}" corpus seeds \
      >log 2>&1) || status=$?
  local cov execs
  cov=$(grep -oE '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED).*cov: [0-9]+' "$dir/log" |
        tail -n 1 | grep -oE 'cov: [0-9]+' | grep -oE '[0-9]+' || true)
  execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$dir/log" | grep -oE '[0-9]+$' || true)
  printf '%s\t%s\t%s\t%s\n' "$name" "$status" "${cov:-?}" "${execs:-?}" >"$dir/result"
}

fixed_addresses=()
if [ -z "${FUZZ_SECONDS:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_addresses=(setarch "$(uname -m)" -R)
fi

declare -a names=()
running=0
max_jobs=${FUZZ_JOBS:-$cores}
while IFS=$'\t' read -r name bin seeds dict runs; do
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then
    continue
  fi
  names+=("$name")
  echo "fuzzing $name"
  run_target "$name" "$bin" "$seeds" "$dict" "$runs" &
  running=$((running + 1))
  if [ "$running" -ge "$max_jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done <"$list"
wait
[ ${#names[@]} -gt 0 ] || { echo "no registered target is named in FUZZ_TARGETS"; exit 1; }

failed=0
printf '\n%-40s %8s %12s  %s\n' target edges executions result
for name in "${names[@]}"; do
  dir="$build/fuzz/$name"
  [ -s "$dir/result" ] || printf '%s\t%s\t?\t?\n' "$name" "no result" >"$dir/result"
  IFS=$'\t' read -r _ status cov execs <"$dir/result"
  verdict=ok
  if [ -z "${FUZZ_SECONDS:-}" ] && [ "$status" = 0 ] && [ "$execs" != "$(awk -F'\t' -v n="$name" '$1 == n { print $5 }' "$list")" ]; then
    verdict="ok (stopped by the 30 s cap: not reproducible, lower its RUNS)"
  fi
  if [ "$status" != 0 ]; then
    verdict="FAILED (exit $status)"
    failed=1
  fi
  printf '%-40s %8s %12s  %s\n' "$name" "$cov" "$execs" "$verdict"
done
for name in "${names[@]}"; do
  dir="$build/fuzz/$name"
  IFS=$'\t' read -r _ status _ _ <"$dir/result"
  [ "$status" = 0 ] && continue
  echo
  echo "== $name: last lines of $dir/log"
  tail -n 40 "$dir/log"
  for f in "$dir"/artifacts/*; do
    [ -e "$f" ] || continue
    bin=$(awk -F'\t' -v n="$name" '$1 == n { print $2 }' "$list")
    echo "reproducer: $f"
    echo "  run again: $bin $f"
  done
done
exit "$failed"
