#!/usr/bin/env bash
# The fault-injection sweep of the store's writers.
#
#   bash tools/faultinject/sweep.sh --build build-test-release [--runs 0] [--jobs 4]
#
# Two writers run under the LD_PRELOAD library faultinject.c, each with the Nth of its file
# I/O calls made to fail, in three modes: exit (killed at call N), eio (call N fails with
# EIO), enospc (every write from call N on fails with ENOSPC):
#   sample  TabrixSampleJob into a new folder (the jobs "Sample", "Second", "Typed", "Coords");
#   points  TabrixSampleJob --points 3000 (--points) into a new folder: "Sample" gets the
#           3,000 further points in one transaction after its first checkpoint.
# After each run a fresh process (TabrixPC, not injected) converts "Sample" and "Coords" with
# samples/formats/sample_v1.frt. A run
#   passes       when every conversion gives, byte for byte, a state the job had at a commit
#                boundary (the states found by stopping the writer, uninjected otherwise,
#                right after each journal removal, the moment of a commit, and right before
#                each first journal write of a commit), and a writer that exited 0 left the
#                final state;
#   fails clean  when a conversion refuses the job with an exit code below 64 and no other
#                conversion is off a boundary, after a failed call (a kill leaves a boundary:
#                a job it left unreadable is a fault);
#   is a fault   otherwise: a state off the boundaries, a writer exiting 0 without its data,
#                a crash, a sanitizer report, a hang, or anything of the project's left in
#                /dev/shm or the run's TMPDIR after the conversions.
# Beside each injected writer a reader from a runtime folder of its own converts "Sample"
# again and again while the writer runs: what it converts must be a commit boundary (it may
# be refused while the writer has the job, exit 5 "in use by another process"); anything
# else, or its sanitizer report, is a fault.
# Every run has its own XDG_RUNTIME_DIR and TMPDIR. --runs K takes K seeded values of N per
# writer and mode (--seed), 0 (the default) every N. The summary gives per writer and mode
# the runs, passes, clean failures and faults; the folders of faults stay in --work.
# Exit status: 0 when no run was a fault.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="" lib="" tabrixpc="" samplejob="" format="$root/samples/formats/sample_v1.frt"
work="" runs=0 seed=1 jobs=2 points=3000 writers="sample points" modes="exit eio enospc"
one="" boundary=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --lib) lib=$2; shift 2 ;;
    --tabrixpc) tabrixpc=$2; shift 2 ;;
    --samplejob) samplejob=$2; shift 2 ;;
    --format) format=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --points) points=$2; shift 2 ;;
    --writers) writers=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --one) one=$2; shift 2 ;;   # internal: one run "<writer> <mode> <N>"
    --boundary) boundary=$2; shift 2 ;;   # internal: the states of "<writer> <N>", killed at N
    *) echo "sweep.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
# TABRIX_FI_RUNS overrides --runs (the test suite's sampled sweep runs more with it).
runs=${TABRIX_FI_RUNS:-$runs}
if [ -n "$build" ]; then
  build=$(cd "$build" && pwd)
  lib=${lib:-$build/tools/faultinject/libtabrix_faultinject.so}
  tabrixpc=${tabrixpc:-$build/frontend/TabrixPC}
  samplejob=${samplejob:-$build/tools/TabrixSampleJob}
  work=${work:-$build/faultinject-sweep}
fi
for f in "$lib" "$tabrixpc" "$samplejob" "$format"; do
  [ -f "$f" ] || { echo "sweep.sh: missing $f (give --build or each binary)" >&2; exit 2; }
done
[ -n "$work" ] || { echo "sweep.sh: --work is required without --build" >&2; exit 2; }
# A preloaded library beside a sanitized program: the sanitizer's own interceptors come first
# and call through to it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:verify_asan_link_order=0"

# The shared table's name of a runtime folder (FNV-1a, as the store derives it).
shm_of() {
  local s=$1 h=1469598103934665603 i c
  for ((i = 0; i < ${#s}; i++)); do
    printf -v c '%d' "'${s:i:1}"
    h=$(( (h ^ c) * 1099511628211 ))
  done
  printf '/dev/shm/tabrix-DBM_FMObjPMTable-%u-%016x' "$(id -u)" "$h"
}

jobs_of() { echo "Sample Coords"; }

# run_writer <dir> <writer> [env...]: the writer's exit status.
run_writer() {
  local d=$1 w=$2; shift 2
  mkdir -p "$d/run" "$d/tmp"
  local cmd=("$samplejob" "$d/job")
  [ "$w" = points ] && cmd+=(--points "$points")
  # In a subshell of its own, so that the shell's note of a killed process stays out of the
  # output; only the writer is preloaded.
  (
    timeout -s KILL 300 env XDG_RUNTIME_DIR="$d/run" TMPDIR="$d/tmp" "$@" "${cmd[@]}" \
      >"$d/writer.out" 2>&1 </dev/null
    exit $?
  ) 2>/dev/null
}

# convert <dir> <writer>: one line "<job>=<state>" per job; state is the output's checksum or
# fail<code>.
convert() {
  local d=$1 w=$2 j rc
  for j in $(jobs_of "$w"); do
    timeout -s KILL 300 env XDG_RUNTIME_DIR="$d/run" TMPDIR="$d/tmp" "$tabrixpc" \
      /p "$d/job/JOX" /j "$j" /f "$format" /o "$d/$j.txt" >"$d/convert-$j.out" 2>&1 </dev/null
    rc=$?
    if [ $rc -eq 0 ]; then
      echo "$j=$(state_of "$d/$j.txt")"
    else
      echo "$j=fail$rc"
    fi
  done
}

# state_of <output>: the checksum of a conversion's output. A job is dated when it is made
# (until its writer sets a date): dates of the run's year are left out (the sample's own
# dates lie in 2025).
state_of() {
  sed -E "s#[0-9]{1,2}/[0-9]{1,2}/$(date +%Y) [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\.[0-9]#(made)#g" "$1" |
    sha1sum | cut -c1-16
}

# beside <dir> <pid>: conversions of "Sample" from a runtime folder of their own, not
# injected, while the writer runs; one line each: "Sample=<state>", "busy" (refused while the
# writer has the job), "none" (no job or folder yet) or "sanitizer".
beside() {
  local d=$1 pid=$2 rc
  mkdir -p "$d/run2"
  while kill -0 "$pid" 2>/dev/null; do
    timeout -s KILL 300 env XDG_RUNTIME_DIR="$d/run2" TMPDIR="$d/tmp" TABRIX_BUSY_TIMEOUT=20 "$tabrixpc" \
      /p "$d/job/JOX" /j Sample /f "$format" /o "$d/beside.txt" >"$d/beside.log" 2>&1 </dev/null
    rc=$?
    if sanitizer_report "$d/beside.log"; then
      echo sanitizer; cp "$d/beside.log" "$d/beside-sanitizer.out"
    elif [ $rc -eq 0 ]; then
      echo "Sample=$(state_of "$d/beside.txt")"
    elif [ $rc -eq 5 ] && grep -q 'in use by another process' "$d/beside.log"; then
      echo busy
    elif [ $rc -eq 7 ] || [ $rc -eq 10 ]; then
      echo none
    else
      echo "Sample=fail$rc"; cp "$d/beside.log" "$d/beside-fail$rc.out"
    fi
  done >"$d/beside"
  rm -f "$d/beside.txt" "$d/beside.log"
}

sanitizer_report() { grep -qs -e 'ERROR: AddressSanitizer' -e 'runtime error:' -e 'ERROR: LeakSanitizer' "$@"; }

# One run: prints "<writer> <mode> <N> <pass|clean|fault> <reason>".
one_run() {
  local w=$1 mode=$2 n=$3
  local d="$work/runs/$w-$mode-$n"
  rm -rf "$d"
  mkdir -p "$d"
  # A reader from another runtime folder converts beside the injected writer: it sees a
  # commit boundary or is refused, and never harms the writer's job.
  run_writer "$d" "$w" LD_PRELOAD="$lib" TABRIX_FI_MODE="$mode" TABRIX_FI_AT="$n" &
  local wpid=$!
  beside "$d" "$wpid" &
  local rpid=$!
  wait "$wpid"
  local wrc=$?
  wait "$rpid"
  local states
  states=$(convert "$d" "$w")
  local verdict=pass reason=""
  if sanitizer_report "$d"/*.out; then
    verdict=fault reason="sanitizer report"
  elif [ $wrc -ne 0 ] && [ $wrc -ne 137 ] && [ $wrc -ne 1 ]; then
    verdict=fault reason="writer exit $wrc"
  fi
  local line j s
  # What the reader beside the writer converted is judged as the conversions after it are.
  for line in $(grep '=' "$d/beside"); do
    [ $verdict = fault ] && break
    s=${line#*=}
    grep -qx "$line" "$work/boundaries-$w" && continue
    [ "$mode" != exit ] && [[ $s == fail* ]] && [ "${s#fail}" -lt 64 ] && continue
    verdict=fault reason="reader beside the writer saw $s"
  done
  if grep -qx sanitizer "$d/beside"; then verdict=fault reason="sanitizer report beside the writer"; fi
  for line in $states; do
    j=${line%%=*} s=${line#*=}
    [ $verdict = fault ] && break
    if [ $wrc -eq 0 ]; then
      grep -qx "$j=$s" "$work/final-$w" || { verdict=fault reason="writer exit 0 but $j is $s"; }
    elif grep -qx "$j=$s" "$work/boundaries-$w"; then
      :
    elif [ "$mode" != exit ] && [[ $s == fail* ]] && [ "${s#fail}" -lt 64 ] && [ "${s#fail}" -ne 0 ]; then
      verdict=clean reason="$j refused ($s)"
    else
      verdict=fault reason="$j off the boundaries ($s)"
    fi
  done
  if [ $verdict != fault ]; then
    if [ -e "$(shm_of "$d/run/tabrix")" ] || [ -e "$(shm_of "$d/run2/tabrix")" ]; then
      verdict=fault reason="shared table left in /dev/shm"
    elif [ -n "$(ls -A "$d/tmp")" ]; then
      verdict=fault reason="left in TMPDIR: $(ls -A "$d/tmp" | head -3 | tr '\n' ' ')"
    fi
  fi
  echo "$states" >"$d/states"
  echo "$w $mode $n $verdict $reason"
  [ $verdict = fault ] || rm -rf "$d"
}

# The states a writer leaves when killed at call N (uninjected otherwise).
boundary_states() {
  local w=$1 n=$2
  local d="$work/boundary-$w-$n"
  run_writer "$d" "$w" LD_PRELOAD="$lib" TABRIX_FI_MODE=exit TABRIX_FI_AT="$n"
  convert "$d" "$w"
  rm -rf "$d"
}

if [ -n "$one" ]; then
  # shellcheck disable=SC2086
  one_run $one
  exit 0
fi
if [ -n "$boundary" ]; then
  # shellcheck disable=SC2086
  boundary_states $boundary
  exit 0
fi

rm -rf "$work"
mkdir -p "$work"
start=$SECONDS

# The final states and the call counts, from runs without injection (traced).
: >"$work/final"
declare -A count
for w in $writers; do
  d="$work/clean-$w"
  run_writer "$d" "$w" LD_PRELOAD="$lib" TABRIX_FI_COUNT="$d/count" TABRIX_FI_TRACE="$d/trace" ||
    { echo "sweep.sh: the $w writer failed without injection" >&2; cat "$d/writer.out" >&2; exit 1; }
  count[$w]=$(cat "$d/count")
  convert "$d" "$w" >"$work/final-$w"
done

# The boundaries: the states when the writer stops at its first call (nothing made yet),
# right after each journal removal (a commit) and right before the first journal write of
# each commit.
# (A journal is written as <job>.XJN~ until its first seal is complete.) The writers run
# side by side, --jobs at a time.
for w in $writers; do
  awk -v w="$w" 'BEGIN { fresh = 1; print "\"" w " 1\"" }
                 $2 == "unlink" && $3 ~ /\.XJN$/ { print "\"" w " " $1 + 1 "\""; fresh = 1; next }
                 $3 ~ /\.XJN~?$/ && fresh { print "\"" w " " $1 "\""; fresh = 0 }' "$work/clean-$w/trace" |
    sort -u |
    xargs -P "$jobs" -L 1 bash "$0" --lib "$lib" --tabrixpc "$tabrixpc" --samplejob "$samplejob" \
      --format "$format" --work "$work" --points "$points" --boundary >"$work/boundary-states-$w"
  sort -u "$work/final-$w" "$work/boundary-states-$w" >"$work/boundaries-$w"
done

# The runs.
RANDOM=$seed
: >"$work/plan"
for w in $writers; do
  for mode in $modes; do
    c=${count[$w]}
    if [ "$runs" -eq 0 ] || [ "$runs" -ge "$c" ]; then
      seq 1 "$c" | sed "s/^/$w $mode /"
    else
      # Drawn in this shell: a subshell (a loop inside a pipeline) seeds RANDOM afresh, and
      # the sample would not be the seed's.
      picks=()
      for ((k = 0; k < runs; k++)); do picks+=("$w $mode $(( (RANDOM * 32768 + RANDOM) % c + 1 ))"); done
      printf '%s\n' "${picks[@]}" | sort -u
    fi
  done
done >"$work/plan"
xargs -P "$jobs" -L 1 bash "$0" --lib "$lib" --tabrixpc "$tabrixpc" --samplejob "$samplejob" \
  --format "$format" --work "$work" --points "$points" --one \
  <<<"$(sed 's/.*/"&"/' "$work/plan")" >"$work/results"

echo "fault-injection sweep: $(wc -l <"$work/plan") runs in $((SECONDS - start)) s ($(for w in $writers; do printf '%s %s calls; ' "$w" "${count[$w]}"; done))"
printf '%-8s %-8s %6s %6s %6s %6s\n' writer mode runs pass clean fault
for w in $writers; do
  for mode in $modes; do
    awk -v w="$w" -v m="$mode" '$1 == w && $2 == m { n++; c[$4]++ }
      END { printf "%-8s %-8s %6d %6d %6d %6d\n", w, m, n, c["pass"], c["clean"], c["fault"] }' "$work/results"
  done
done
if grep -q ' fault ' "$work/results"; then
  echo "faults (folders in $work/runs):"
  grep ' fault ' "$work/results" | sort -k1,1 -k2,2 -k3,3n | head -50
  exit 1
fi
exit 0
