#!/usr/bin/env bash
# The demo's install run on a build that already holds the demo setup folders (tools/demo.sh builds
# them first; the ctest test demo_install_test runs this on the build under test):
#
#   tools/demo-install.sh BUILD_DIR       (BUILD_DIR: an x86_64 build, e.g. build/x86_64)
#
# Makes a new Wine prefix of its own, copies the setup folder v2 below the prefix's temporary
# folder, writes param.ini's SourcePath at the copy's driver folder, runs "Installer.exe /silent"
# through a launcher that reports the whole exit code, then prints what the install did. The prefix
# is removed at the end (DEMO_KEEP_PREFIX=1 keeps it and prints where it is). Exit status: 0 when
# the install succeeded, 1 when it failed, 2 when the build holds no demo folder, 3 when a read
# through a Wine program (reg, winepath, cmd) failed: it is named above with its exit code.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$build/demo/v2
launcher=$build/installer/demo/demo_launch.exe
if [ ! -f "$demo/Installer.exe" ] || [ ! -f "$launcher" ]; then
  echo "demo: $build holds no demo setup folder (build the target demo_setup)" >&2
  exit 2
fi

step() { echo "demo: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/halvo-demo.XXXXXX")
prefix=$work/prefix
cleanup() {
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  if [ "${DEMO_KEEP_PREFIX:-0}" = 1 ]; then
    echo "demo: the Wine prefix stays in $prefix"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
# Wine runs under code page 936, as the target systems do; LOCPATH lets it use Chinese file names.
run() { LOCPATH=$build/locale LC_ALL=zh_CN.UTF-8 "$root/tools/wine-run.sh" --prefix "$prefix" "$@" </dev/null; }
# What Wine's console programs print (console code page 936 here, CR LF line ends made plain).
# Status 0 with the text; 1 with nothing for reg.exe's own "not found" (--may-be-absent: exit code
# 1 and its message, which it prints on standard output); 2 for a read that failed, which is named
# on standard error with its exit code and error output: a failed read never passes for "absent".
text() {
  local absent="" err out status=0
  if [ "$1" = --may-be-absent ]; then
    absent=1
    shift
  fi
  err=$(mktemp "$work/stderr.XXXXXX")
  out=$(run "$@" 2>"$err" | iconv -f GBK -t UTF-8 | tr -d '\r') || status=$?
  if [ "$status" -eq 1 ] && [ -n "$absent" ] && [[ $out == reg:* ]]; then
    rm -f "$err"
    return 1
  fi
  if [ "$status" -ne 0 ] || [ -z "$out" ]; then
    echo "demo: a read failed: '$*' ended with exit code $status${out:+ and printed: $out}" >&2
    [ -s "$err" ] && sed 's/^/demo:   /' "$err" >&2
    [ "$status" -ne 0 ] || echo "demo:   (it printed nothing)" >&2
    rm -f "$err"
    return 2
  fi
  rm -f "$err"
  printf '%s\n' "$out"
}

step "making a new Wine prefix in $prefix (takes a while the first time)"
run cmd /c exit
temp_win=$(text cmd /c echo %TEMP%) || exit 3
temp_unix=$(text winepath -u "$temp_win") || exit 3
setup_win="$temp_win\\HalvoSetup"
setup_unix="$temp_unix/HalvoSetup"

step "copying the setup folder $demo ($(du -sk "$demo" | cut -f1) KB) to $setup_win"
mkdir -p "$temp_unix"
cp -r "$demo" "$setup_unix"
printf '[Env]\r\nSourcePath=%s\\Driver\r\n' "$setup_win" | iconv -f UTF-8 -t GBK >"$setup_unix/param.ini"

step "running Installer.exe /silent (it waits over 5 s on purpose; no window opens)"
started=$(date +%s)
launch=$(text "$launcher" "$setup_win\\Installer.exe" /silent) || true
code=$(sed -n 's/^exit code: //p' <<<"$launch")
step "the installer ended after $(( $(date +%s) - started )) s"

# ---- what the install did ----------------------------------------------------------------------
section() { printf '\n== %s\n' "$*"; }
# A key with its values and subkeys, as Wine's reg.exe lists them; the status is text's.
query() {
  local out
  out=$(text --may-be-absent reg query "$@") || return
  sed '/^$/d' <<<"$out"
}
# Reads that failed: the run cannot say what the install did.
failed_reads=0
# Prints a query's answer, "(none)" for a key that is not there, a note for a read that failed.
show() {
  case $1 in
    0) [ -z "$2" ] || echo "$2" ;;
    1) echo "(none)" ;;
    *) echo "(not read: the read failed, see above)"; failed_reads=$((failed_reads + 1)) ;;
  esac
}
query_or_none() { local out status=0; out=$(query "$@") || status=$?; show "$status" "$out"; }
value() {
  local out
  out=$(query "$1" /v "$2") || return
  awk -v n="$2" '$1 == n { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print }' <<<"$out"
}

section "exit code"
echo "${code:-(the launcher reported none: $launch)}"

install_unix=""
setup_read=0
setup_path=$(value 'HKLM\SOFTWARE\Halvo_Portal_Mini\Pando_pppoe\SetupInfo' SetupPath) || setup_read=$?
section "SetupPath (HKLM\\SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe\\SetupInfo)"
show "$setup_read" "${setup_path:-(none)}"
complete_read=0
setup_complete=$(value 'HKLM\SOFTWARE\Halvo_Portal_Mini\Pando_pppoe\SetupInfo' SetupComplete) || complete_read=$?
section "SetupComplete (the version whose install reached its end; same key)"
show "$complete_read" "${setup_complete:-(none)}"

section "installed files (path, size, MD5)"
if [ "$setup_read" -eq 2 ]; then
  echo "(unknown: SetupPath was not read)"
elif [ -n "$setup_path" ] && ! install_unix=$(text winepath -u "$setup_path"); then
  show 2
elif [ -n "$setup_path" ]; then
  (cd "$install_unix" && find . -type f | LC_ALL=C sort | while read -r f; do
     printf '%s\\%s  %s  %s\n' "$setup_path" "$(sed 's|^\./||; s|/|\\|g' <<<"$f")" \
            "$(stat -c %s "$f")" "$(md5sum <"$f" | cut -d' ' -f1)"
   done)
else
  echo "(no install folder)"
fi

section "install records (HKLM\\SOFTWARE\\Halvo\\PkgFactory: one value per top-level package)"
# Each value is the package's XML in UTF-16; its install elements say where it went and for whom.
status=0
records=$(query 'HKLM\SOFTWARE\Halvo\PkgFactory' /s) || status=$?
[ "$status" -eq 0 ] || show "$status"
python3 -c '
import re, sys
for line in sys.stdin:
    match = re.match(r"\s+(\S+)\s+REG_BINARY\s+([0-9A-Fa-f]+)", line)
    if not match:
        continue
    xml = bytes.fromhex(match.group(2)).decode("utf-16-le", "replace")
    names = re.findall(r"<pkg name=\"([^\"]*)\" version=\"([^\"]*)\"", xml)
    installs = re.findall(r"<install>(.*?)</install>", xml, re.S)
    for index, ((name, version), install) in enumerate(zip(names, installs)):
        # Packages nested in the top-level one are named below it.
        name = name if index == 0 else names[0][0] + "/" + name
        folder = re.search(r"<dir>(.*?)</dir>", install, re.S)
        products = re.findall(r"<item name=\"([^\"]*)\"", install)
        print("%s: package %s version %s, folder %s, products %s" % (match.group(1), name, version,
              folder.group(1) if folder else "-", ", ".join(products)))
' <<<"$records"

section "uninstall entry (HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvoClient)"
query_or_none 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\HalvoClient'

section "imported registry values (RegFile.bin, setup.bin, the binary INI files)"
for key in 'HKLM\SOFTWARE\Halvo_Portal_Mini\Pando_pppoe2\systemset' 'HKLM\SOFTWARE\Halvo_Portal_Mini\Client' \
           'HKLM\SOFTWARE\Halvo_Portal_Mini\tem' 'HKLM\SOFTWARE\Halvo_Portal_Mini\Pando_pppoe2\Dialer' \
           'HKCU\Software\Halvo_Portal_Mini\Client'; do
  query_or_none "$key"
done

section "shortcuts (link file -> target, working folder)"
(cd "$prefix/drive_c" && find . -name '*.lnk' -print0 | LC_ALL=C sort -z | xargs -0 -r python3 -c '
import struct, sys
# Shell link files: the target from the link information (local base path), the working folder
# from the string data.
def utf16(data, start):
    end = start
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[start:end].decode("utf-16-le", "replace")
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 1:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = "?"
    if flags & 2:
        size, header, _, _, local = struct.unpack_from("<IIIII", data, pos)
        if header >= 0x24:
            target = utf16(data, pos + struct.unpack_from("<I", data, pos + 28)[0])
        elif local:
            target = data[pos + local:data.index(b"\0", pos + local)].decode("gbk", "replace")
        pos += size
    folder = ""
    for bit in (4, 8, 16, 32, 64):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            length = count * 2 if flags & 0x80 else count
            text = data[pos + 2:pos + 2 + length].decode("utf-16-le" if flags & 0x80 else "gbk", "replace")
            if bit == 16:
                folder = text.rstrip("\0")
            pos += 2 + length
    print("C:\\" + path[2:].replace("/", "\\") + " -> " + target + (", in " + folder if folder else ""))
')

section "driver step: Kopra.dll's record (HKCU\\Software\\HalvoStandIns)"
query_or_none 'HKCU\Software\HalvoStandIns'

section "left of the setup folder $setup_win"
if [ -d "$setup_unix" ]; then
  (cd "$setup_unix" && find . | LC_ALL=C sort | sed 's|^\./||; /^\.$/d; s|/|\\|g')
  echo "(the folder itself stays: the shut-down step deletes the installer's folder tree but for files in use)"
else
  echo "(nothing: the folder is gone)"
fi

echo
if [ "${code:-}" != 0 ]; then
  step "the install FAILED (exit code ${code:-unknown})"
  exit 1
fi
if [ "$failed_reads" -gt 0 ]; then
  step "exit code 0, but what the install did could not be read: $failed_reads reads failed (above)"
  exit 3
fi
# Exit code 0 must mean an installed client where SetupPath says.
if [ -z "$setup_path" ] || [ ! -f "$install_unix/HalvoClient.exe" ]; then
  step "the install FAILED: exit code 0, but no HalvoClient.exe where SetupPath points"
  exit 1
fi
if [ -z "$setup_complete" ]; then
  step "the install FAILED: exit code 0, but the install did not mark its end (SetupComplete)"
  exit 1
fi
step "the install succeeded (exit code 0)"
