#!/usr/bin/env bash
# The whole process of writing a positioned job beside its peer: "TabrixSampleJob <new folder>
# --points N" against bench/odb/sqlite_write_job.py (python3's sqlite3, the same rows plus an
# R*Tree, WAL, synchronous=FULL, one transaction), each three times on one core; prints the
# wall and CPU seconds and the peak RSS of every run and the ratios of the medians, by wall
# and by CPU time (above 1: TabrixSampleJob faster). The own side is the whole process, the
# peer's from opening the database to closing it. The syncs' waits are wall time only.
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
    line=$( { /usr/bin/time -f "%e %U %S %M" taskset -c "$core" "$writer" "$dir/job" --points "$n" >/dev/null; } 2>&1 |
      tail -n 1 | awk '{printf "%s %.2f %s", $1, $2 + $3, $4}')
    rm -rf "$dir"
    own+=("$line")
    peer+=("$(taskset -c "$core" python3 "$here/sqlite_write_job.py" "$n")")
  done
  echo "N=$n TabrixSampleJob (wall s, CPU s, peak RSS kB): $(printf '%s; ' "${own[@]}")"
  echo "N=$n SQLite with R*Tree (wall s, CPU s, peak RSS MB): $(printf '%s; ' "${peer[@]}")"
  for col in 1 2; do
    o=$(printf '%s\n' "${own[@]}" | awk -v c=$col '{print $c}' | median)
    p=$(printf '%s\n' "${peer[@]}" | awk -v c=$col '{print $c}' | median)
    [ $col = 1 ] && what=wall || what=CPU
    echo "N=$n medians ($what): own $o s, SQLite $p s, ratio $(awk -v o="$o" -v p="$p" 'BEGIN{printf "%.2f", p/o}')"
  done
done
