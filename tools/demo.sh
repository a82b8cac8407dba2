#!/usr/bin/env bash
# The main job: installs the demo setup folder silently under Wine and shows what the install did.
#
#   bash tools/demo.sh                  setup, build what the demo needs, install, report
#   BUILD_ROOT=dir bash tools/demo.sh   build somewhere other than ./build
#   DEMO_KEEP_PREFIX=1 bash tools/demo.sh   keep the run's Wine prefix for a look afterwards
#
# Works on a fresh Debian 12 machine: tools/setup.sh installs the packages. Only the x86_64 build
# is configured, and only the demo's targets are built. Each run installs into a new Wine prefix of
# its own (tools/demo-install.sh), so the machine's ~/.wine and the build's test prefix stay as
# they were. Exit status 0 when the install succeeded.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_root=${BUILD_ROOT:-$root/build}
build=$build_root/x86_64

echo "demo: installing the packages the build needs (tools/setup.sh)"
bash tools/setup.sh
echo "demo: configuring $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" >/dev/null
echo "demo: building the programs and the demo setup folders (first time: a few minutes)"
cmake --build "$build" --target demo_setup -j "${DEMO_JOBS:-$(nproc)}"
exec bash tools/demo-install.sh "$build"
