#!/usr/bin/env bash
# The read benchmarks beside SQLite alone (the record layer's finds and reads in order, the
# table's finds and scans, the object layer's walks at 10^4 and 10^5 points), one after the
# other on one core, three repetitions each, with the ratios bench/peers_summary.py prints:
# the part of peers.sh that a change to the read path moves, in a few minutes.
#   reads.sh <Release build folder> <out folder> [core]      (default core: 0)
set -uo pipefail
build=${1:?usage: reads.sh <build folder> <out folder> [core]}
out=${2:?usage: reads.sh <build folder> <out folder> [core]}
core=${3:-0}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
run() {
  local name=$1
  shift
  taskset -c "$core" "$@" --benchmark_repetitions=3 --benchmark_out="$out/$name.json" \
    --benchmark_out_format=json >"$out/$name.txt" 2>&1 || echo "reads.sh: $name failed (see $out/$name.txt)" >&2
}
run records "$build/bench/recordstore/bench_recordstore_records" --benchmark_filter='FindByPointId|ReadSequential'
run tables "$build/bench/recordstore/bench_recordstore_tables" --benchmark_filter='FindById|ScanById'
BENCH_POINTS=10000 run iter4 "$build/bench/odb/bench_odb_point_iteration"
BENCH_POINTS=100000 run iter5 "$build/bench/odb/bench_odb_point_iteration"
python3 "$here/peers_summary.py" "$out"
