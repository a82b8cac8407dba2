#!/usr/bin/env bash
# Builds a version 0 payload of about 80 MB from fixed-seed data, serves it from the loopback range
# server (testsupport/range_server.py), times `curl -o` of it (median of 3) and runs download_bench,
# which times fresh downloads through Deploy's Downloader, prints both rates with their ratio, the
# requests the server saw, the time per phase and the bytes a download cancelled halfway fetches
# again when it resumes.
#
#   httpclient/bench/run-download-bench.sh [BUILD_FOLDER]      (default build/x86_64, already built)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/x86_64}")
bench="$build/httpclient/bench/download_bench.exe"
run=("$root/tools/wine-run.sh" --prefix "$build/wineprefix")
served=$(mktemp -d)
trap 'rm -rf "$served"' EXIT

"${run[@]}" "$bench" make "Z:${served//\//\\}\\pkg.bin"
size=$(stat -c %s "$served/pkg.bin")

# Inside the server's run: curl first, then the program with curl's median.
python3 "$root/testsupport/range_server.py" --root "$served" -- bash -c '
  set -euo pipefail
  url="http://127.0.0.1:$RANGE_SERVER_PORT/pkg.bin"
  times=()
  for i in 1 2 3; do
    times+=("$(curl -s -o "$0/curl.bin" -w "%{time_total}" "$url")")
    cmp -s "$0/curl.bin" "$0/pkg.bin" || { echo "curl fetched other bytes" >&2; exit 1; }
    rm -f "$0/curl.bin"
  done
  median=$(printf "%s\n" "${times[@]}" | sort -g | sed -n 2p)
  "${@:2}" run "$url" "$1" "$median"
' "$served" "$size" "${run[@]}" "$bench"
