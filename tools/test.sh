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

phase "x86_64: build"
cmake -S "$root" -B "$build_root/x86_64" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" >/dev/null
cmake --build "$build_root/x86_64" -j "$jobs"
phase "i686: build of the deliverables"
cmake -S "$root" -B "$build_root/i686" -G Ninja -DPROJECT_SHIPPED_ONLY=ON \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686.cmake" >/dev/null
cmake --build "$build_root/i686" -j "$jobs"
phase "native builds"
CC=clang CXX=clang++ cmake -S "$root" -B "$build_root/native-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPROJECT_SANITIZE=ON -DMARKUP_FUZZ_SECONDS="${MARKUP_FUZZ_SECONDS:-20}" >/dev/null
cmake --build "$build_root/native-asan" -j "$jobs"
CC=gcc CXX=g++ cmake -S "$root" -B "$build_root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_root/native" -j "$jobs"

# One X server for the tests that open windows; they report "skipped" without one.
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  WINEPREFIX="$build_root/x86_64/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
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
phase "x86_64: all tests under Wine, $wine_jobs at once"
ctest --test-dir "$build_root/x86_64" -j "$wine_jobs" --output-on-failure || status=1
phase "x86_64: pictures of an interactive run of the demo setup (on a display of their own)"
bash tools/screenshots.sh "$build_root/x86_64" || status=1
phase "done, status $status"
exit $status
