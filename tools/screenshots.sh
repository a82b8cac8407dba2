#!/usr/bin/env bash
# Pictures of the windows a user meets in an interactive run of the demo setup: the language
# choice, the install page (and without the agreement), the licence, the cancel confirmation, the
# progress page part way, the finish page after success, after a failed driver step and after a
# failed install, the question before installing the same version again, and the destination page
# with its message for a refused folder. Installer.exe runs from copies of the demo folders under
# code page 936, in a new Wine prefix (SimSun with its Windows metrics, see wine-run.sh) and on an
# X display of its own, clicked through with real pointer input (installer_screenshots.exe). The
# shaped corners of the skinned windows are transparent, as the screen shows them.
#
#   tools/screenshots.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR: the x86_64 build with the targets demo_setup and installer_screenshots built (default
# build/x86_64); OUT_DIR: where the PNG files go (default BUILD_DIR/screenshots). Exit status 0 when
# every picture was made. SCREENSHOT_DISPLAY=:N takes that display number instead of the first free
# one from :64 on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath -m "${1:-$here/../build/x86_64}")
out=$(realpath -m "${2:-$build/screenshots}")
pictures=(language install install-unticked licence cancel progress finish finish-driver-failure reinstall
          finish-failure destination destination-refused)

tour=$build/installer/e2e/installer_screenshots.exe
[ -f "$tour" ] && [ -d "$build/demo/v2" ] || {
  echo "screenshots: build the targets demo_setup and installer_screenshots in $build first" >&2
  exit 2
}
mkdir -p "$out"
for name in "${pictures[@]}"; do rm -f "$out/$name.png"; done

# A display of its own: no other program's windows on the pictures.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
display=${SCREENSHOT_DISPLAY:-}
if [ -z "$display" ]; then
  for n in $(seq 64 99); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    display=":$n"
    break
  done
fi
[ -n "$display" ] || { echo "screenshots: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

template=$build/own-prefixes/template
"$here/own-prefix.sh" template "$template"
status=0
DISPLAY=$display INSTALLER_DEMO_DIR=$build/demo SCREENSHOT_DIR=$out \
  LC_ALL=zh_CN.UTF-8 LOCPATH=$build/locale \
  "$here/own-prefix.sh" run "$template" "$tour" || status=$?

missing=()
for name in "${pictures[@]}"; do
  [ -s "$out/$name.png" ] || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ] || [ "$status" -ne 0 ]; then
  echo "screenshots: failed (tour exit status $status; missing: ${missing[*]:-none})" >&2
  exit 1
fi
echo "screenshots: ${#pictures[@]} pictures in $out"
