#!/usr/bin/env bash
# Makes a 64 MiB and a 256 MiB signed payload and runs the fetcher's benchmark on them.
#
#   fetcher/bench/run-bench.sh [BUILD_FOLDER]      (default build/x86_64, already built)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/x86_64}")
folder="$build/fetcher"
payloads="$folder/bench-payloads"
trap 'rm -rf "$payloads"' EXIT
FETCHER_PAYLOAD_MIB="64 256" bash "$root/fetcher/tests/make-fixtures.sh" "$payloads" \
  "$folder/browser_standin.exe" "Fetcher Test Publisher" "unused"
"$root/tools/wine-run.sh" --prefix "$build/wineprefix" "$folder/fetcher_bench.exe"
