#!/usr/bin/env bash
# Builds both Windows targets and runs every test: the x86_64 build's tests under Wine, the i686
# build's binary checks (32-bit programs cannot run on these machines).
#
#   tools/test.sh            setup, configure, build, test
#   BUILD_ROOT=dir tools/test.sh   build somewhere other than ./build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_root=${BUILD_ROOT:-$root/build}
jobs=$(nproc)

bash tools/setup.sh

for arch in x86_64 i686; do
  cmake -S "$root" -B "$build_root/$arch" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" >/dev/null
  cmake --build "$build_root/$arch" -j "$jobs"
done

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
echo "== i686: binary checks (not run: 32-bit programs cannot run here)"
ctest --test-dir "$build_root/i686" --output-on-failure || status=1
echo "== x86_64: all tests under Wine"
ctest --test-dir "$build_root/x86_64" -j "$jobs" --output-on-failure || status=1
exit $status
