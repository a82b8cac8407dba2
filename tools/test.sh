#!/usr/bin/env bash
# Builds both Windows targets and runs every test: the x86_64 build's tests under Wine, the i686
# build's binary checks (32-bit programs cannot run on these machines, so that build makes only the
# deliverables). The markup document's core and the payload file format are also built natively
# twice: with clang under AddressSanitizer and UndefinedBehaviorSanitizer (their tests, the fuzz
# corpora, short fuzz runs and the markup comparison with expat), and with g++ as an optimised
# build (the same tests and corpora, and the markup benchmark program, run here once on small
# inputs only). Each phase prints the seconds since the start.
#
#   tools/test.sh            setup, configure, build, test
#   BUILD_ROOT=dir tools/test.sh   build somewhere other than ./build
#   MARKUP_FUZZ_SECONDS=n tools/test.sh   length of each fuzz smoke run (default 20, 0 for none)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_root=${BUILD_ROOT:-$root/build}
jobs=$(nproc)
# The Wine tests mostly wait (process ends, the installer's own waits, windows): more of them at
# once than there are cores. Tests that share fixed names hold ctest resource locks.
wine_jobs=$((jobs * 2))

started=$(date +%s)
phase() { echo "== $* (at $(( $(date +%s) - started )) s)"; }

bash tools/setup.sh

# The x86_64 build (the largest, its tests run under Wine) runs here; the i686 build of the
# deliverables and the two native builds run beside it at the lowest priority, one after the
# other, their output in a log that is shown if one fails: they take the cores that the x86_64
# build leaves idle (its configure step, its last links, the demo folders made under Wine) and
# finish once it is done.
side_log="$build_root/side-builds.log"
mkdir -p "$build_root"
side_builds() {
  set -e
  cmake -S "$root" -B "$build_root/i686" -G Ninja -DPROJECT_SHIPPED_ONLY=ON \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686.cmake" >/dev/null
  cmake --build "$build_root/i686" -j "$jobs"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build_root/native-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPROJECT_SANITIZE=ON -DMARKUP_FUZZ_SECONDS="${MARKUP_FUZZ_SECONDS:-20}" >/dev/null
  cmake --build "$build_root/native-asan" -j "$jobs"
  CC=gcc CXX=g++ cmake -S "$root" -B "$build_root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build_root/native" -j "$jobs"
}
side_pid=""
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
stop_side() { if [ -n "$side_pid" ]; then kill_tree "$side_pid"; fi; }
trap stop_side EXIT

phase "x86_64: build; beside it the i686 build of the deliverables and the native builds (output in $side_log)"
(renice -n 19 -p $BASHPID >/dev/null; side_builds) >"$side_log" 2>&1 &
side_pid=$!
cmake -S "$root" -B "$build_root/x86_64" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" >/dev/null
cmake --build "$build_root/x86_64" -j "$jobs"
phase "x86_64 built; waiting for the builds beside it"
if ! wait "$side_pid"; then
  side_pid=""
  cat "$side_log"
  echo "test.sh: a build beside the x86_64 build failed (its output above)" >&2
  exit 1
fi
side_pid=""
grep -E '^\[[0-9]+/[0-9]+\] Linking' "$side_log" | tail -n 1 || true

# One X server for the tests that open windows (they report "skipped" without one), and one for
# the tests that drive the pointer, one at a time (POINTER_DISPLAY, see tools/wine-run.sh).
xvfb_pid=""
pointer_xvfb_pid=""
pictures_pid=""
cleanup() {
  stop_side
  if [ -n "$pictures_pid" ]; then kill_tree "$pictures_pid"; fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$pointer_xvfb_pid" ] && kill "$pointer_xvfb_pid" 2>/dev/null || true
  WINEPREFIX="$build_root/x86_64/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
free_display() {
  local n
  for n in $(seq "$1" 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    echo "$n"
    return
  done
}
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  n=$(free_display 90)
  if [ -n "$n" ]; then
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    n=$(free_display $((n + 1)))
    if [ -n "$n" ]; then
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      pointer_xvfb_pid=$!
      export POINTER_DISPLAY=":$n"
    fi
  fi
fi

status=0
phase "native, AddressSanitizer + UndefinedBehaviorSanitizer: markup and payload tests, fuzz corpora and smoke runs, differential test"
ASAN_OPTIONS=strict_string_checks=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build_root/native-asan" -j "$jobs" --output-on-failure || status=1
# What the passing runs found: files compared with the reference parser, fuzz inputs run.
awk '/ Testing: / { name = $NF } /^differential:|^Done [0-9]+ runs/ { print "   " name ": " $0 }' \
  "$build_root/native-asan/Testing/Temporary/LastTest.log" || true
phase "native, optimised: markup and payload tests, fuzz corpora, differential test"
ctest --test-dir "$build_root/native" -j "$jobs" --output-on-failure || status=1
phase "i686: binary checks (not run: 32-bit programs cannot run here)"
ctest --test-dir "$build_root/i686" --output-on-failure || status=1
# The screenshot tour has a display and a prefix of its own: it runs beside the Wine tests.
phase "x86_64: all tests under Wine, $wine_jobs at once; beside them pictures of an interactive run of the demo setup (on a display of their own)"
pictures_log="$build_root/x86_64/screenshots.log"
bash tools/screenshots.sh "$build_root/x86_64" >"$pictures_log" 2>&1 &
pictures_pid=$!
ctest --test-dir "$build_root/x86_64" -j "$wine_jobs" --output-on-failure || status=1
phase "x86_64: waiting for the pictures"
pictures_status=0
wait "$pictures_pid" || pictures_status=$?
pictures_pid=""
if [ "$pictures_status" -ne 0 ]; then
  cat "$pictures_log"
  status=1
else
  tail -n 1 "$pictures_log"
fi
phase "done, status $status"
exit $status
