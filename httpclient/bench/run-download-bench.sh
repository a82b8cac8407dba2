#!/usr/bin/env bash
# Builds a version 0 payload of about 80 MB from fixed-seed data, serves it from the loopback range
# server (testsupport/range_server.py) and times five rounds, each a fresh process per way, taking
# turns: a whole Download through Deploy's Downloader (download_bench), the plain read loop over
# Winsock and over the HTTP client module (plain_download, under Wine like the downloader) and
# `curl -o` (native, for reference). Prints the medians, the downloader's ratios to the plain
# Winsock loop, the time per phase and the peak working set of the median download, the machine's
# load, and then the bytes a download cancelled halfway fetches again when it resumes.
#
#   taskset -c 2-7 httpclient/bench/run-download-bench.sh [BUILD_FOLDER]   (default build/x86_64, built)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/x86_64}")
folder="$build/httpclient/bench"
run=("$root/tools/wine-run.sh" --prefix "$build/wineprefix")
served=$(mktemp -d)
trap 'rm -rf "$served"' EXIT

"${run[@]}" "$folder/download_bench.exe" make "Z:${served//\//\\}\\pkg.bin"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Inside the server's run: the rounds, then the report and the resumption.
python3 "$root/testsupport/range_server.py" --root "$served" -- bash -c '
  set -euo pipefail
  served=$1 folder=$2
  shift 2
  url="http://127.0.0.1:$RANGE_SERVER_PORT/pkg.bin"
  out="Z:${served//\//\\}\\plain.bin"
  for round in 1 2 3 4 5; do
    "$@" "$folder/download_bench.exe" download "$url" >>"$served/figures"
    for way in winsock module; do
      "$@" "$folder/plain_download.exe" "$way" "$url" "$out" >>"$served/figures"
      cmp -s "$served/plain.bin" "$served/pkg.bin" || { echo "$way fetched other bytes" >&2; exit 1; }
      rm -f "$served/plain.bin"
    done
    echo "curl $(curl -s -o "$served/curl.bin" -w "%{time_total}" "$url")" >>"$served/figures"
    cmp -s "$served/curl.bin" "$served/pkg.bin" || { echo "curl fetched other bytes" >&2; exit 1; }
    rm -f "$served/curl.bin"
  done
  python3 - "$served/figures" "$(stat -c %s "$served/pkg.bin")" <<"EOF"
import statistics, sys
MB = 1048576.0
rows = {}
for line in open(sys.argv[1]):
    kind, *values = line.split()
    rows.setdefault(kind, []).append([float(v) for v in values])
size = float(sys.argv[2])
median = lambda kind, column: statistics.median(row[column] for row in rows[kind])
downloads = sorted(rows["download"], key=lambda row: row[0])
d = downloads[len(downloads) // 2]
seconds, transfer, piece_files, digests, staging, saving, fetched, requests, peak, idle, largest = d
plain, plain_receiving = median("winsock", 0), median("winsock", 1)
module, module_receiving = median("module", 0), median("module", 1)
curl = median("curl", 0)
whole = median("download", 0)
transfer_rate = fetched / MB / transfer
print("payload %.1f MB; %d rounds taking turns, a fresh process each; medians" % (size / MB, len(downloads)))
print("Download (fresh, to a saved payload): %.2f s, %.1f MB/s; %d requests" % (whole, size / MB / whole, requests))
print("  phases of the median run (%.2f s): transfer %.2f s (%.1f MB/s), piece files %.2f s, digests %.2f s, "
      "staging %.2f s, saving %.2f s, other %.2f s" % (seconds, transfer, transfer_rate, piece_files, digests,
      staging, saving, seconds - transfer - piece_files - digests - staging - saving))
print("  peak working set %.1f MiB above idle (largest piece %.1f MiB + 16 MiB = %.1f MiB allowed)"
      % ((peak - idle) / MB, largest / MB, largest / MB + 16))
for name, kind, whole_time, receiving in (("Winsock", "winsock", plain, plain_receiving),
                                          ("HttpClientModule", "module", module, module_receiving)):
    print("plain %s loop to a file: %.2f s, %.1f MB/s; receiving %.2f s (%.1f MB/s); peak working set %.1f MiB"
          % (name, whole_time, size / MB / whole_time, receiving, size / MB / receiving, median(kind, 3) / MB))
print("curl -o (native): %.2f s, %.1f MB/s" % (curl, size / MB / curl))
print("ratio to the plain Winsock loop: transfer phase %.2f (goal >= 0.9), whole Download %.2f (goal >= 0.7)"
      % (transfer_rate / (size / MB / plain_receiving), plain / whole))
print("ratio to the plain HttpClientModule loop: transfer phase %.2f, whole Download %.2f"
      % (transfer_rate / (size / MB / module_receiving), module / whole))
print("ratio to curl: whole Download %.2f, plain Winsock loop %.2f" % (curl / whole, curl / plain))
EOF
  "$@" "$folder/download_bench.exe" resume "$url" "$(stat -c %s "$served/pkg.bin")"
' bash "$served" "$folder" "${run[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
