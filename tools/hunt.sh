#!/usr/bin/env bash
# Hunts failures that come by chance: runs the Wine test phase of one x86_64 build again and again
# on the cores it is given, or makes fresh Wine prefixes again and again and starts demo.sh's first
# programs in them, and writes down every failure with its test, its output and its cause when the
# failure's signature is a known one.
#
#   tools/hunt.sh phases --build DIR --cores LIST --out DIR [--runs N] [--busy N] [--display N]
#                        [--source DIR]
#   tools/hunt.sh first-starts --build DIR --cores LIST --out DIR [--runs N] [--busy N]
#
# --build   an x86_64 build with its test programs (phases) or the demo targets (first-starts) built
# --cores   the CPUs the runs may use (taskset's list, e.g. 2,3); ctest runs twice as many tests at once
# --out     the hunt's own folder, outside the source tree; several hunts side by side need one each
# --runs    how many Wine phases or first starts (default 10)
# --busy    busy loops to start on the cores not given, as load (default 0: the machine's own load)
# --display the first of the two X displays of a phases hunt (default 40); hunts side by side
#           need displays of their own
# --source  the source tree the build was made from (default: the one this script lies in; bash
#           reads a script while it runs, so a hunt is best run from a copy of this file)
#
# phases: the build and the source tree are copied into --out first (the test files name their
# paths, which are rewritten), so the hunt has prefixes of its own, is not touched by a rebuild of
# the build it came from, and several hunts do not meet. Each run starts from new prefixes, as a
# clean clone does. first-starts: each run makes a new prefix through tools/wine-run.sh, runs
# "cmd /c exit", "cmd /c echo %TEMP%" and winepath in it as tools/demo-install.sh does, and deletes it.
#
# Written to --out: runs.tsv (one line a run: number, start, seconds, status, load average, failed
# tests), failures.tsv (one line a failure: run, test, cause or "unknown", first line of note),
# failures/ (each failure's whole output), notes.tsv (the runner's printed restarts in passing
# runs), run-N.log (ctest's output).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

usage() { sed -n '2,31s/^# \{0,1\}//p' "$0" >&2; exit 2; }
[ $# -ge 1 ] || usage
mode=$1
shift
build="" cores="" out="" runs=10 busy=0 display=40
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(realpath "$2") ;;
    --cores) cores=$2 ;;
    --out) out=$(realpath -m "$2") ;;
    --runs) runs=$2 ;;
    --busy) busy=$2 ;;
    --display) display=$2 ;;
    --source) root=$(realpath "$2") ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$build" ] && [ -n "$cores" ] && [ -n "$out" ] || usage
mkdir -p "$out/failures"

# The cores of the list, one a line (ranges expanded).
expand_cores() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
ncores=$(expand_cores "$cores" | wc -l)
others=$(comm -23 <(seq 0 $(($(nproc --all) - 1)) | sort) <(expand_cores "$cores" | sort) | paste -sd,)

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 143' TERM INT
for _ in $(seq 1 "$busy"); do
  [ -n "$others" ] || break
  taskset -c "$others" bash -c 'while :; do :; done' &
  pids+=($!)
done

load() { cut -d' ' -f1 /proc/loadavg; }

# Known causes, by a signature in the failure's output (an extended regular expression). Checked in
# order; a failure that matches none is "unknown" until its output is read.
causes=(
  'wine-run: the wineserver \(pid [0-9]+\) ended while'$'\t''a wineserver ended while the program ran (the runner voided the result)'
  'ShellExecuteEx'$'\t''Wine did not start a program that is there: start.exe ran in its place and said ShellExecuteEx failed'
  'wine-run: the new prefix .* is not whole'$'\t''wineboot left a prefix without its system programs'
  'failed, error 1359'$'\t''Wine failed the start of a program with error 1359 (ERROR_INTERNAL_ERROR), the second time too'
  '\*\*\*Timeout'$'\t''ctest ended the test at its time-out (TIMEOUT) while it still ran'
  'Exception: SegFault'$'\t''crash'
)
cause_of() {
  local entry
  for entry in "${causes[@]}"; do
    if grep -qE -- "${entry%%$'\t'*}" "$1"; then
      echo "${entry#*$'\t'}"
      return
    fi
  done
  echo unknown
}

# One failure: its output kept, its line written.
record_failure() {  # run, test, file with its output
  local cause note
  cause=$(cause_of "$3")
  note=$(grep -m1 -E 'Failure|error|wine-run:|Expected|returned|failed' "$3" | tr '\t' ' ' | cut -c1-200 || true)
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$cause" "$note" >>"$out/failures.tsv"
  echo "hunt: run $1: $2 failed ($cause)"
}

# Ends the wineservers of the hunt's prefixes (the shared one, the -wqy one, the own-prefix copies).
end_prefixes() {
  local prefix
  for prefix in "$b"/wineprefix "$b"/wineprefix-* "$b"/own-prefixes/*; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
}

phases() {
  local src=$out/src b i started seconds status failed name file
  src=$out/src
  b=$src/build/x86_64
  case $out/ in "$root"/*) echo "hunt: --out must lie outside $root" >&2; exit 2 ;; esac
  if [ ! -f "$b/CTestTestfile.cmake" ]; then
    echo "hunt: copying $root and $build into $src"
    mkdir -p "$src" "$b"
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
    tar -C "$build" --exclude=./wineprefix --exclude='./wineprefix.*' --exclude=./own-prefixes \
        --exclude=./Testing --exclude=./screenshots -cf - . | tar -C "$b" -xf -
    find "$b" -name CTestTestfile.cmake -exec sed -i "s|$build|$b|g; s|$root/|$src/|g" {} +
  fi
  # Two displays of the hunt's own: the window tests' and the pointer tests'.
  local d
  for d in "$display" $((display + 1)); do
    if [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ]; then
      echo "hunt: display :$d is taken (--display)" >&2
      exit 2
    fi
    Xvfb ":$d" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
  done
  export DISPLAY=":$display" POINTER_DISPLAY=":$((display + 1))"
  sleep 1
  for i in $(seq 1 "$runs"); do
    end_prefixes
    rm -rf "$b"/wineprefix* "$b/own-prefixes"
    started=$(date +%s)
    local load_before
    load_before=$(load)
    status=0
    taskset -c "$cores" ctest --test-dir "$b" -j $((ncores * 2)) --output-on-failure \
      >"$out/run-$i.log" 2>&1 || status=$?
    seconds=$(($(date +%s) - started))
    failed=""
    if [ "$status" -ne 0 ] && [ -f "$b/Testing/Temporary/LastTestsFailed.log" ]; then
      failed=$(cut -d: -f2 "$b/Testing/Temporary/LastTestsFailed.log" | paste -sd' ')
    fi
    printf '%s\t%s\t%s\t%s\t%s-%s\t%s\n' "$i" "$(date -d "@$started" +%H:%M:%S)" "$seconds" "$status" \
      "$load_before" "$(load)" "${failed:-none}" >>"$out/runs.tsv"
    # Each test's block in ctest's log: its command, output and result.
    for name in $failed; do
      file=$out/failures/run-$i-$name.txt
      awk -v n="$name" '$0 ~ "Testing: " n "$" { on = 1 } on { print } on && $0 ~ "^\"" n "\" end time" { exit }' \
        "$b/Testing/Temporary/LastTest.log" >"$file"
      # ctest's verdict (Failed, Timeout, Exception...) as its run printed it.
      grep -E "Test +#[0-9]+: $name " "$out/run-$i.log" >>"$file" || true
      record_failure "$i" "$name" "$file"
    done
    # The runner's restarts in any test (passing ones included): not failures, but counted.
    grep -h 'wine-run: .*\(ending\|again\|failed\)\|StartTestProcess:' "$b/Testing/Temporary/LastTest.log" 2>/dev/null |
      sed "s/^/$i\t/" >>"$out/notes.tsv" || true
    echo "hunt: run $i of $runs: status $status after $seconds s (load $load_before-$(load))${failed:+, failed: $failed}"
    if [ "$status" -ne 0 ] && [ -z "$failed" ]; then
      record_failure "$i" "(ctest)" "$out/run-$i.log"
    fi
  done
  end_prefixes
  rm -rf "$b"/wineprefix* "$b/own-prefixes"
}

first_starts() {
  local i prefix log status started seconds step
  if [ ! -f "$root/tools/wine-run.sh" ]; then
    echo "hunt: no tools/wine-run.sh in $root (--source)" >&2
    exit 2
  fi
  for i in $(seq 1 "$runs"); do
    prefix=$out/prefix-$i
    log=$out/first-start-$i.log
    started=$(date +%s)
    status=0
    step=""
    # As tools/demo-install.sh: code page 936, the build's locale, no standard input.
    for step in "cmd /c exit" "cmd /c echo %TEMP%" "winepath -u C:\\windows\\temp"; do
      # shellcheck disable=SC2086
      LOCPATH=$build/locale LC_ALL=zh_CN.UTF-8 taskset -c "$cores" \
        "$root/tools/wine-run.sh" --prefix "$prefix" $step </dev/null >>"$log" 2>&1 || status=$?
      [ "$status" -eq 0 ] || break
    done
    seconds=$(($(date +%s) - started))
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$i" "$(date -d "@$started" +%H:%M:%S)" "$seconds" "$status" "$(load)" \
      "$([ "$status" -eq 0 ] && echo none || echo "$step")" >>"$out/runs.tsv"
    if [ "$status" -ne 0 ]; then
      cp "$log" "$out/failures/first-start-$i.txt"
      record_failure "$i" "$step" "$log"
    elif grep -q 'wine-run:' "$log"; then
      grep -h 'wine-run:' "$log" | sed "s/^/$i\t/" >>"$out/notes.tsv"
    fi
    rm -rf "$prefix" "$prefix.lock" "$prefix.used" "$log"
  done
  echo "hunt: $runs first starts, $(awk -F'\t' '$4 != 0' "$out/runs.tsv" | wc -l) failed"
}

case $mode in
  phases) phases ;;
  first-starts) first_starts ;;
  *) usage ;;
esac
