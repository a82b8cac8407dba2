#!/usr/bin/env bash
# Installs every Debian package that building and testing the suite needs.
# Idempotent and quiet when everything is already there; the only place that knows package names.
set -euo pipefail

packages=(
  cmake ninja-build python3
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  libz-mingw-w64-dev googletest
  wine64 wine64-tools fonts-wine fonts-wqy-microhei
  fonts-arphic-gbsn00lp  # SimSun's metrics for the windows (tools/wine-run.sh)
  xvfb xauth x11-apps xdotool imagemagick
  osslsigncode openssl
  iso-codes shared-mime-info  # real XML files that the markup tests parse
  locales  # zh_CN.UTF-8 for Chinese file names under code page 936
  # The native markup build: sanitizers and libFuzzer (clang), reference parsers for the
  # differential test and the benchmark, more real XML to compare on, and a profiler.
  clang libclang-rt-dev libpugixml-dev libtinyxml2-dev libexpat1-dev libxml2-dev pkgconf
  xkb-data fontconfig-config valgrind
  curl  # the baseline of the downloader's benchmark (httpclient/bench)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
