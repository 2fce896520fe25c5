#!/usr/bin/env bash
# The whole process of writing a positioned job beside its peer: "TabrixSampleJob <new folder>
# --points N" against bench/odb/sqlite_write_job.py (python3's sqlite3, the same rows plus an
# R*Tree, WAL, synchronous=FULL, one transaction), each three times on one core; prints the
# seconds and peak RSS of every run and the ratio of the medians (above 1: TabrixSampleJob faster).
#   whole_write.sh <build folder> [N ...]      (default N: 10000 100000 1000000)
#   BENCH_CORE   the core to run on (default 0)
set -euo pipefail
build=${1:?usage: whole_write.sh <build folder> [N ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000 1000000)
core=${BENCH_CORE:-0}
here=$(cd "$(dirname "$0")" && pwd)
writer=$build/tools/TabrixSampleJob
median() { sort -g | sed -n 2p; }
for n in "${sizes[@]}"; do
  own=() peer=()
  for rep in 1 2 3; do
    dir=$(mktemp -d "${TMPDIR:-/tmp}/whole_write_XXXXXX")
    line=$( { /usr/bin/time -f "%e %M" taskset -c "$core" "$writer" "$dir/job" --points "$n" >/dev/null; } 2>&1 | tail -n 1)
    rm -rf "$dir"
    own+=("$line")
    peer+=("$(taskset -c "$core" python3 "$here/sqlite_write_job.py" "$n")")
  done
  echo "N=$n TabrixSampleJob (s, peak RSS kB): ${own[*]}"
  echo "N=$n SQLite with R*Tree (s MB): ${peer[*]// s  /,}"
  o=$(printf '%s\n' "${own[@]}" | awk '{print $1}' | median)
  p=$(printf '%s\n' "${peer[@]}" | awk '{print $1}' | median)
  echo "N=$n medians: own $o s, SQLite $p s, ratio $(awk -v o="$o" -v p="$p" 'BEGIN{printf "%.2f", p/o}')"
done
