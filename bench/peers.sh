#!/usr/bin/env bash
# Every benchmark that runs beside a peer, one after the other on one core, three repetitions
# each; the console output and Google Benchmark's JSON of each go into <out folder>, and
# bench/peers_summary.py prints the ratios of every pair from them.
#   peers.sh <Release build folder> <out folder> [core] [reads]      (default core: 0)
# With "reads", only the read benchmarks beside SQLite (the record layer's finds and reads in
# order, the table's finds and scans, the object layer's walks at 10^4 and 10^5 points): the
# part that a change to the read path moves, in a few minutes.
set -uo pipefail
build=${1:?usage: peers.sh <build folder> <out folder> [core]}
out=${2:?usage: peers.sh <build folder> <out folder> [core]}
core=${3:-0}
set=${4:-all}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
run() {
  local name=$1
  shift
  taskset -c "$core" "$@" --benchmark_repetitions=3 --benchmark_out="$out/$name.json" \
    --benchmark_out_format=json >"$out/$name.txt" 2>&1 || echo "peers.sh: $name failed (see $out/$name.txt)" >&2
}
if [ "$set" = reads ]; then
  run records "$build/bench/recordstore/bench_recordstore_records" --benchmark_filter='FindByPointId|ReadSequential'
  run tables "$build/bench/recordstore/bench_recordstore_tables" --benchmark_filter='FindById|ScanById'
  BENCH_POINTS=10000 run iter4 "$build/bench/odb/bench_odb_point_iteration"
  BENCH_POINTS=100000 run iter5 "$build/bench/odb/bench_odb_point_iteration"
  exec python3 "$here/peers_summary.py" "$out"
fi
run records "$build/bench/recordstore/bench_recordstore_records"
run tables "$build/bench/recordstore/bench_recordstore_tables"
run points "$build/bench/odb/bench_odb_points"
BENCH_POINTS=10000 run iter4 "$build/bench/odb/bench_odb_point_iteration"
BENCH_POINTS=100000 run iter5 "$build/bench/odb/bench_odb_point_iteration"
run quadtree "$build/bench/gmp/bench_gmp_quadtree"
run geodesic "$build/bench/mat/bench_mat_geodesic"
BENCH_CORE=$core bash "$here/odb/whole_write.sh" "$build" >"$out/whole.txt" 2>&1
TABRIX_BENCH_POINTS=10000,100000,1000000 run conv "$build/bench/tbx/bench_tbx_conversion"
python3 "$here/peers_summary.py" "$out"
