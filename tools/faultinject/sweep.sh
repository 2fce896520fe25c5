#!/usr/bin/env bash
# The fault-injection sweep of the store's writers and of the conversion's reads.
#
#   bash tools/faultinject/sweep.sh --build build-test-release [--runs 0] [--jobs 4]
#
# Each program runs under the LD_PRELOAD library faultinject.c, with the Nth of its I/O
# calls of one class made to fail, in these modes:
#   exit    killed at call N (the calls that change files, folders' opens and syncs included);
#   eio     call N of those fails with EIO;
#   enospc  every write from call N on fails with ENOSPC;
#   emfile  the Nth open of a folder (as a folder's sync makes it) fails with EMFILE;
#   reads   the Nth read (read, pread) of a regular file fails with EIO.
# The programs:
#   sample  TabrixSampleJob into a new folder (the jobs "Sample", "Second", "Typed", "Coords");
#   points  TabrixSampleJob --points 3000 (--points) into a new folder: "Sample" gets the
#           3,000 further points in one transaction after its first checkpoint;
#   convert TabrixPC converting the clean sample folder, over an older output file (reads
#           only).
# After each writer's run a fresh process (TabrixPC, not injected) converts "Sample" and
# "Coords" with samples/formats/sample_v1.frt. A run
#   passes       when every conversion gives, byte for byte, a state the job had at a commit
#                boundary (the states found by stopping the writer, uninjected otherwise,
#                right after each journal removal, the moment of a commit, and right before
#                each first journal write of a commit), and a writer that exited 0 left the
#                final state; a conversion run passes when it exits 0 with the final state;
#   fails clean  when a conversion refuses the job with an exit code below 64 and no other
#                conversion is off a boundary, after a failed call (a kill leaves a boundary:
#                a job it left unreadable is a fault); an injected conversion must leave the
#                older output as it was;
#   is a fault   otherwise: a state off the boundaries, a writer exiting 0 without its data
#                or after its failed write or sync (eio) that no later call of the same kind
#                on that file made again (the traced calls of the run tell),
#                a conversion exiting 0 with another output or changing the older one when
#                it fails, a crash, a sanitizer report, a hang, or anything of the project's
#                left in the runtime folders or the run's TMPDIR after the conversions.
# Beside each injected writer a reader from a runtime folder of its own converts "Sample"
# again and again while the writer runs: what it converts must be a commit boundary (it may
# be refused while the writer has the job, exit 5 "in use by another process"); anything
# else, or its sanitizer report, is a fault.
# Every run has its own XDG_RUNTIME_DIR and TMPDIR. --runs K takes K seeded values of N per
# writer and mode (--seed), with the folder's open and sync right after each journal removal
# for eio and emfile, the last write and sync of each geometry file (X22, X24, the scratch
# file) for eio, and every read of the conversion; 0 (the default) every N. The summary
# gives per program and mode the runs, passes, clean failures and faults; the folders of
# faults stay in --work.
# Exit status: 0 when no run was a fault.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="" lib="" tabrixpc="" samplejob="" format="$root/samples/formats/sample_v1.frt"
work="" runs=0 seed=1 jobs=2 points=3000 writers="sample points convert" modes="exit eio enospc emfile reads"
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

# The shared table's file of a runtime folder.
table_of() { printf '%s/DBM_FMObjPMTable' "$1"; }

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

# The injector's settings of a mode at call N.
inject_env() {
  local mode=$1 n=$2
  case "$mode" in
    reads) echo "LD_PRELOAD=$lib TABRIX_FI_CALLS=reads TABRIX_FI_MODE=eio TABRIX_FI_AT=$n" ;;
    *) echo "LD_PRELOAD=$lib TABRIX_FI_MODE=$mode TABRIX_FI_AT=$n TABRIX_FI_TRACE=$work/runs/$3/trace" ;;
  esac
}

# unredone <trace> <N>: when call N was a write or a sync of a file (write, pwrite, writev,
# pwritev; fsync, fdatasync), the call and its file, unless later calls on the same file
# redid it: a write by a later write; a sync by a later write and a sync after it (a failed
# sync may have dropped the pages it could not write: a sync alone does not bring them
# back); nothing otherwise.
unredone() {
  awk -v n="$2" '
    function kind(c) { if (c ~ /^p?writev?$/) return "write"; if (c ~ /^f(data)?sync$/) return "sync"; return "" }
    # A scratch file is one whatever its private folder: a create that failed is made again
    # in a new one.
    function file(f) {
      f = substr($0, length($1) + length($2) + 3)
      sub(/ \(deleted\)$/, "", f)
      sub(/\/gmpscratch\.[^\/]*\//, "/gmpscratch/", f)
      return f
    }
    $1 == n && kind($2) != "" { k = kind($2); p = file(); call = $2; next }
    k != "" && $1 > n && kind($2) != "" && file() == p {
      if (kind($2) == "write" && k == "write") { k = ""; redone = 1 }
      else if (kind($2) == "write") k = "rewritten"
      else if (k == "rewritten") { k = ""; redone = 1 }
    }
    END { if (call != "" && !redone) print call " " p }' "$1" 2>/dev/null
}

# The checksum of an output; a job is dated when it is made (until its writer sets a date):
# dates of the run's year are left out (the sample's own dates lie in 2025).
state_of() {
  sed -E "s#[0-9]{1,2}/[0-9]{1,2}/$(date +%Y) [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\.[0-9]#(made)#g" "$1" |
    sha1sum | cut -c1-16
}

# convert <dir> <writer> [env...]: one line "<job>=<state>" per job; state is the output's
# checksum or fail<code>. With env (the injector's), a failed conversion must leave the
# older output there as it was: "<job>=changed<code>" otherwise.
convert() {
  local d=$1 w=$2 j rc; shift 2
  for j in $(jobs_of "$w"); do
    [ $# -gt 0 ] && printf 'older output\n' >"$d/$j.txt"
    timeout -s KILL 300 env XDG_RUNTIME_DIR="$d/run" TMPDIR="$d/tmp" "$@" "$tabrixpc" \
      /p "$d/job/JOX" /j "$j" /f "$format" /o "$d/$j.txt" >"$d/convert-$j.out" 2>&1 </dev/null
    rc=$?
    if [ $rc -eq 0 ]; then
      echo "$j=$(state_of "$d/$j.txt")"
    elif [ $# -gt 0 ] && [ "$(cat "$d/$j.txt" 2>/dev/null)" != "older output" ]; then
      echo "$j=changed$rc"
    else
      echo "$j=fail$rc"
    fi
  done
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
  local wrc states
  # shellcheck disable=SC2046
  if [ "$w" = convert ]; then
    # The conversion itself is injected, over the clean sample folder.
    mkdir -p "$d/run" "$d/tmp"
    cp -a "$work/clean-convert/job" "$d/job"
    : >"$d/beside"
    states=$(convert "$d" "$w" $(inject_env "$mode" "$n" "$w-$mode-$n"))
    wrc=0
  else
    # A reader from another runtime folder converts beside the injected writer: it sees a
    # commit boundary or is refused, and never harms the writer's job.
    run_writer "$d" "$w" $(inject_env "$mode" "$n" "$w-$mode-$n") &
    local wpid=$!
    beside "$d" "$wpid" &
    local rpid=$!
    wait "$wpid"
    wrc=$?
    wait "$rpid"
    states=$(convert "$d" "$w")
  fi
  local verdict=pass reason=""
  if sanitizer_report "$d"/*.out; then
    verdict=fault reason="sanitizer report"
  elif [ $wrc -ne 0 ] && [ $wrc -ne 137 ] && [ $wrc -ne 1 ]; then
    verdict=fault reason="writer exit $wrc"
  elif [ "$mode" = eio ] && [ "$w" != convert ] && [ $wrc -eq 0 ]; then
    # A writer that ends with 0 has stored everything: a write or sync that failed (of a
    # table, a geometry file, the scratch file, a journal) must have failed the writer, or
    # been made again.
    local lost
    lost=$(unredone "$d/trace" "$n")
    [ -n "$lost" ] && verdict=fault reason="writer exit 0 after the failed $lost"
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
    if [ "$w" = convert ]; then
      if grep -qx "$j=$s" "$work/final-$w"; then
        :
      elif [[ $s == fail* ]] && [ "${s#fail}" -lt 64 ]; then
        verdict=clean reason="$j refused ($s)"
      else
        verdict=fault reason="$j is $s"
      fi
    elif [ $wrc -eq 0 ]; then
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
    if [ -e "$(table_of "$d/run/tabrix")" ] || [ -e "$(table_of "$d/run2/tabrix")" ]; then
      verdict=fault reason="shared table left in the runtime folder"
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

# The final states and the call counts, from runs without injection (traced): the changes
# of each writer, its reads, and the reads of the conversion of the sample folder.
: >"$work/final"
declare -A count
for w in $writers; do
  d="$work/clean-$w"
  if [ "$w" = convert ]; then
    run_writer "$d" sample ||
      { echo "sweep.sh: the sample writer failed" >&2; cat "$d/writer.out" >&2; exit 1; }
    convert "$d" "$w" LD_PRELOAD="$lib" TABRIX_FI_CALLS=reads TABRIX_FI_TRACE="$d/trace-reads" >"$work/final-$w"
    # Each conversion numbers its reads from 1 in the shared trace: the largest number is
    # every N of either.
    count[$w,reads]=$(awk '$1 > n { n = $1 } END { print n + 0 }' "$d/trace-reads")
    grep -q fail "$work/final-$w" && { echo "sweep.sh: the conversion failed without injection" >&2; exit 1; }
    continue
  fi
  run_writer "$d" "$w" LD_PRELOAD="$lib" TABRIX_FI_COUNT="$d/count" TABRIX_FI_TRACE="$d/trace" ||
    { echo "sweep.sh: the $w writer failed without injection" >&2; cat "$d/writer.out" >&2; exit 1; }
  run_writer "$d/reads" "$w" LD_PRELOAD="$lib" TABRIX_FI_CALLS=reads TABRIX_FI_COUNT="$d/count-reads" ||
    { echo "sweep.sh: the $w writer failed without injection" >&2; exit 1; }
  count[$w]=$(cat "$d/count")
  count[$w,reads]=$(cat "$d/count-reads")
  convert "$d" "$w" >"$work/final-$w"
done

# The boundaries: the states when the writer stops at its first call (nothing made yet),
# right after each journal removal (a commit) and right before the first journal write of
# each commit.
# (A journal is written as <job>.XJN~ until its first seal is complete.) The writers run
# side by side, --jobs at a time.
for w in $writers; do
  [ "$w" = convert ] && continue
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
# modes_of <writer>: the modes that apply to it (the conversion only reads).
modes_of() {
  local m
  for m in $modes; do
    [ "$1" != convert ] || [ "$m" = reads ] && echo "$m"
  done
}
for w in $writers; do
  for mode in $(modes_of "$w"); do
    # The values of N: every call of the mode's class; for emfile the folders' opens alone.
    case "$mode" in
      reads) cands=$(seq 1 "${count[$w,reads]}") ;;
      emfile) cands=$(awk '$2 == "open" { print $1 }' "$work/clean-$w/trace") ;;
      *) cands=$(seq 1 "${count[$w]}") ;;
    esac
    c=$(echo "$cands" | grep -c .)
    [ "$c" -gt 0 ] || continue
    # The conversion's reads are few: a sample takes every one of them.
    if [ "$runs" -eq 0 ] || [ "$runs" -ge "$c" ] || [ "$w" = convert ]; then
      echo "$cands" | sed "s/^/$w $mode /"
    else
      # Drawn in this shell: a subshell (a loop inside a pipeline) seeds RANDOM afresh, and
      # the sample would not be the seed's.
      mapfile -t all <<<"$cands"
      picks=()
      for ((k = 0; k < runs; k++)); do picks+=("$w $mode ${all[$(( (RANDOM * 32768 + RANDOM) % c ))]}"); done
      # The sample always holds the calls past each commit point that fail: the open and
      # the sync of the folder right after a journal's removal.
      if [ "$mode" = eio ] || [ "$mode" = emfile ]; then
        while read -r k; do picks+=("$w $mode $k"); done < <(
          awk -v m="$mode" '$2 == "unlink" && $3 ~ /\.XJN$/ { after = 2; next }
                            after > 0 { after--; if ((m == "emfile" && $2 == "open") || (m == "eio" && ($2 == "open" || $2 == "fsync"))) print $1 }' \
            "$work/clean-$w/trace")
      fi
      # And the last writes and syncs of the geometry files (X22, X24) and of the geometry
      # scratch file, which their close and their change of write mode make outside any
      # journal.
      if [ "$mode" = eio ]; then
        while read -r k; do picks+=("$w $mode $k"); done < <(
          awk '{ f = substr($0, length($1) + length($2) + 3) }
               $2 ~ /^(p?writev?|f(data)?sync)$/ && f ~ /(\.X2[24]|scratch\.gdf( \(deleted\))?)$/ { last[f " " $2] = $1 }
               END { for (f in last) print last[f] }' "$work/clean-$w/trace")
      fi
      printf '%s\n' "${picks[@]}" | sort -u
    fi
  done
done >"$work/plan"
xargs -P "$jobs" -L 1 bash "$0" --lib "$lib" --tabrixpc "$tabrixpc" --samplejob "$samplejob" \
  --format "$format" --work "$work" --points "$points" --one \
  <<<"$(sed 's/.*/"&"/' "$work/plan")" >"$work/results"

echo "fault-injection sweep: $(wc -l <"$work/plan") runs in $((SECONDS - start)) s ($(for w in $writers; do printf '%s %s changes %s reads; ' "$w" "${count[$w]:-0}" "${count[$w,reads]}"; done))"
printf '%-8s %-8s %6s %6s %6s %6s\n' program mode runs pass clean fault
for w in $writers; do
  for mode in $(modes_of "$w"); do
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
