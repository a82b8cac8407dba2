#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix that the calling build owns.
#
#   wine-run.sh --prefix DIR PROGRAM [ARGS...]
#
# The prefix is created once, under a lock, so parallel test runs are safe. A persistent wineserver
# keeps each start at a fraction of a second. Tests that need ANSI code page 936 set
# LC_ALL=zh_CN.UTF-8 themselves; the exit code of the program is passed through.
set -euo pipefail

[ "${1:-}" = "--prefix" ] || { echo "usage: $0 --prefix DIR PROGRAM [ARGS...]" >&2; exit 2; }
prefix=$(realpath -m "$2")
shift 2

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# Without winedbg an unhandled exception ends the program with a failing exit code; Wine's crash
# debugger would end it with 0, and a crashing test would pass.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d}"
export WINEARCH=win64

# Tests that drive the pointer (WINE_RUN_POINTER_DISPLAY=1, see project_pointer_tests) run on the
# display that tools/test.sh keeps for them (POINTER_DISPLAY), where no other test's windows lie.
if [ "${WINE_RUN_POINTER_DISPLAY:-0}" = 1 ] && [ -n "${POINTER_DISPLAY:-}" ]; then
  export DISPLAY="$POINTER_DISPLAY"
fi

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
# What Wine prints while it makes the prefix or checks its server goes to a file, shown when a step
# fails: a failure of Wine's own is never silent.
wine_log=$(mktemp "${TMPDIR:-/tmp}/wine-run-setup.XXXXXX")
trap 'rm -f "$wine_log"' EXIT
show_wine_log() {
  if [ -s "$wine_log" ]; then
    echo "wine-run: what Wine printed:" >&2
    sed 's/^/wine-run:   /' "$wine_log" >&2
  else
    echo "wine-run: (Wine printed nothing)" >&2
  fi
}
setup_failed() { echo "wine-run: $*" >&2; show_wine_log; exit 125; }
if [ ! -f "$prefix/.project-ready-4" ]; then
  rm -rf "$prefix"
  LC_ALL=C "$wine" wineboot -i >>"$wine_log" 2>&1 || setup_failed "wineboot -i for the new prefix $prefix ended with exit code $?"
  "$wineserver" -w
  # A prefix without its system programs starts nothing (Wine then looks for "cmd" through
  # start.exe, which says that ShellExecuteEx could not start it).
  [ -f "$prefix/drive_c/windows/system32/cmd.exe" ] || setup_failed "the new prefix $prefix is not whole: no system32\\cmd.exe"
  # Each setting below is a program of its own. On the server that a program starts by itself
  # (it ends with its last program) one of them could connect while the server ended after the one
  # before: Wine cut it off ("wine client error:0: recvmsg: Connection reset by peer", exit code
  # 1), and before these steps were checked its setting was lost without a word. They run on a
  # persistent server, which the first program after them goes on using.
  "$wineserver" -p120 </dev/null >>"$wine_log" 2>&1 9>&- || true
  # Fonts: Debian's Wine does not find fonts-wine on its own; CJK text needs replacements.
  fonts="$prefix/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/*.ttf; do [ -e "$f" ] && ln -sf "$f" "$fonts/"; done
  # One setting: what it is, then its command. reg prints a line when it has run; one that ended
  # with exit code 1 having printed nothing never ran (Wine failed its start: seen once in a
  # hunt's 80 new prefixes). It is run once more, with a line saying so; the same twice, or any
  # other failure, stays a failure.
  setting() {
    local what=$1 status=0 before
    shift
    before=$(stat -c %s "$wine_log")
    "$@" >>"$wine_log" 2>&1 || status=$?
    if [ "$status" -eq 1 ] && [ "$(stat -c %s "$wine_log")" -eq "$before" ]; then
      echo "wine-run: $what ended with exit code 1, printing nothing: it never ran; starting it again once" >&2
      status=0
      "$@" >>"$wine_log" 2>&1 || status=$?
    fi
    [ "$status" -eq 0 ] || setup_failed "$what ended with exit code $status"
  }
  reg() { setting "reg add $*" env LC_ALL=C "$wine" reg add "$@" /f; }
  # Hidden windows without a window manager would each cost Wine about 2 s.
  reg 'HKCU\Software\Wine\X11 Driver' /v Managed /d N
  # SimSun's faces get a face of SimSun's metrics (6 x 12 pixels at 12 px, as on Windows), so
  # dialog units come out as a Windows user sees them; WINE_SONG_FACE picks another one for a
  # prefix that checks the windows at other metrics. The YaHei faces, sans serif, keep WenQuanYi.
  song=${WINE_SONG_FACE:-AR PL SungtiL GB}
  for face in SimSun NSimSun; do
    reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "$song"
  done
  for face in 'Microsoft YaHei' 'Microsoft YaHei UI'; do
    reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'WenQuanYi Micro Hei'
  done
  # The installer's windows also name both by their Chinese names; Wine reads a UTF-8 command
  # line only under a UTF-8 locale.
  setting "reg add of the face 宋体" env LC_ALL=C.UTF-8 "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v 宋体 /d "$song" /f
  setting "reg add of the face 微软雅黑" env LC_ALL=C.UTF-8 "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v 微软雅黑 /d 'WenQuanYi Micro Hei' /f
  for face in Tahoma 'Tahoma Bold' 'Microsoft Sans Serif'; do
    reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
        /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei'
  done
  # Wine's own windows (message boxes, captions, tooltips) take the system's fonts, by default
  # "MS Shell Dlg" in the ANSI character set: under code page 936 that is SimSun, whose face here
  # has no ANSI glyphs, so Wine fell back to a face with four times the line height (message box
  # buttons of 180 x 70 pixels). Chinese Windows sets them to Microsoft YaHei UI, 9 points: a
  # LOGFONTW of height -12, weight 400, charset 134 (GB2312).
  yahei=f4ffffff000000000000000000000000900100000000008600000000
  yahei+=4d006900630072006f0073006f0066007400200059006100480065006900200055004900
  yahei+=00000000000000000000000000000000000000000000000000000000
  for font in CaptionFont SmCaptionFont MenuFont StatusFont MessageFont IconFont; do
    reg 'HKCU\Control Panel\Desktop\WindowMetrics' /v "$font" /t REG_BINARY /d "$yahei"
  done
  touch "$prefix/.project-ready-4"
fi
# A persistent server keeps later starts fast, but it ends 120 s after its last program, and a
# program that has connected to it but not yet started its first thread does not count: when the
# time runs out in that moment, the server ends and takes the program with it, which then ends with
# exit code 0 (or 131) having written nothing. A server that a program started on its own (Debian's
# wineserver exits with its last program: -p0) ends the same way at any moment. So a program starts
# only when the server is a persistent one and a program of this script ended less than a minute
# ago ($prefix.used); otherwise a trivial program that must answer first proves the server alive and
# restarts its time.
# The server's working folder is its socket folder, named after the prefix's device and inode,
# inside the folder that Debian's Wine names in the prefix's file "wineserver". Each command costs
# a start of its own, which adds up on a loaded machine: the usual path makes few.
ids=$(stat -c '%D %i %Y' "$prefix" "$prefix.used" 2>/dev/null || true)
{ read -r dev ino _ && read -r _ _ used; } <<<"$ids" || true
printf -v ino %x "$ino"
# Sets server to the pid of the prefix's server (empty for none); true when it is a persistent one.
persistent_server() {
  local name pid args
  server=""
  [ -f "$prefix/wineserver" ] || return 1
  name=$(<"$prefix/wineserver")
  for pid in $(pgrep -x wineserver64 || true); do
    if [[ /proc/$pid/cwd -ef ${TMPDIR:-/tmp}/$name/server-$dev-$ino ]]; then
      server=$pid
      mapfile -d '' args <"/proc/$pid/cmdline" 2>/dev/null || true
      [[ " ${args[*]} " == *" -p120 "* ]]
      return
    fi
  done
  return 1
}
probe() {
  local answer
  answer=$(LC_ALL=C "$wine" cmd /c echo ready </dev/null 2>>"$wine_log" 9>&- | tr -d '\r')
  [ "$answer" = ready ] && return
  echo "cmd /c echo ready answered '${answer}'" >>"$wine_log"
  return 1
}
start_server() {
  "$wineserver" -w
  "$wineserver" -p120 </dev/null >>"$wine_log" 2>&1 9>&- || true
  # Wine's own background processes (services, explorer) start with the first program: started
  # here with no inherited descriptors, or they would hold the caller's pipes (ctest's) open
  # until the server ends.
  probe && persistent_server
}
restart() {
  if ! start_server; then
    echo "wine-run: the first program of a new wineserver for $prefix failed; starting it again" >&2
    show_wine_log
    : >"$wine_log"
    start_server || setup_failed "no working wineserver for $prefix"
  fi
}
if ! persistent_server; then
  # None, or one that ends with its last program: wait for its end, then start a persistent one.
  restart
elif [ $((EPOCHSECONDS - ${used:-0})) -gt 60 ] && ! { probe && persistent_server; }; then
  # A client that finds the server ending starts one of its own (-p0), which the check catches.
  echo "wine-run: the wineserver of $prefix was ending; started a new one" >&2
  if [ -s "$wine_log" ]; then show_wine_log; : >"$wine_log"; fi
  restart
fi
: >"$prefix.used"
# Wine links the per-user shell folders (desktop, documents, music...) to the Linux home: a test
# that makes or deletes links on the desktop would touch the user's own files. Each such link
# becomes a plain folder inside the prefix; Wine keeps a plain folder once it exists. Prefixes made
# before this rule are mended on their next run.
for link in "$prefix"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm -f "$link"
    mkdir "$link"
  fi
done
flock -u 9
exec 9>&-

# Wine starts a prefix's desktop process (explorer) with the first window and hands it the standard
# error of the program that made the window; the desktop lives on while any program of the prefix
# has windows, and so would the caller's pipe: ctest waited for the end of that pipe minutes after
# the test itself had ended. The program's standard error goes to a file instead, shown once the
# program has ended.
#
# Its standard output goes to a file as well, shown when it has ended: a start that Wine itself
# failed is recognised by what Wine printed there, and the program is started once more.
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
out=$(mktemp "${TMPDIR:-/tmp}/wine-run-out.XXXXXX")
rm -f "$wine_log"
trap 'rm -f "$err" "$out"' EXIT
child=""
# A stop (a test's time-out) ends the program; the loop waits for its end and its code.
trap '[ -z "$child" ] || kill -TERM "$child" 2>/dev/null || true' TERM INT
run_program() {
  started=$EPOCHREALTIME
  "$wine" "$@" >"$out" 2>"$err" <&0 &
  child=$!
  while :; do
    status=0
    wait "$child" || status=$?
    kill -0 "$child" 2>/dev/null || break
  done
}
# Wine did not start a program that is there: when it cannot open a program's file, it runs
# start.exe in its place, which tries the name through ShellExecuteEx, prints that this failed
# (code 1, nothing on standard error) and ends with 1. Seen about once in 35 new prefixes, at one of
# the first starts after the prefix was made ("ShellExecuteEx 失败: 内部错误", internal error).
wine_did_not_start() {
  local program=$1 lines
  [ "$status" -eq 1 ] && [ ! -s "$err" ] || return 1
  mapfile -t lines < <(grep -av '^[[:space:]]*$' "$out" | tr -d '\r')
  [ "${#lines[@]}" -eq 2 ] && [[ ${lines[1]} == ShellExecuteEx* ]] || return 1
  said=${lines[1]}
  if [[ $program == */* ]]; then
    [ -f "$program" ]
  else
    [ -f "$prefix/drive_c/windows/system32/${program%.exe}.exe" ]
  fi
}
# A GoogleTest program prints its first line before any test runs: one that ended with 1 within two
# seconds having printed nothing at all never ran (seen once in a whole clean-clone run).
test_never_ran() {
  [[ $(basename "$1") == *_test.exe ]] && [ "$status" -eq 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ] &&
    awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { exit !(b - a < 2) }'
}
run_program "$@"
if wine_did_not_start "$1"; then
  echo "wine-run: Wine did not start $(basename "$1"), which is there ($(iconv -f GBK -t UTF-8 <<<"$said" 2>/dev/null || echo "$said")); starting it again once" >&2
  run_program "$@"
elif test_never_ran "$1"; then
  echo "wine-run: $(basename "$1") ended with exit code 1 at once, printing nothing: it never ran; starting it again once" >&2
  run_program "$@"
fi
: >"$prefix.used"
cat "$out"
cat "$err" >&2
# Nothing ends the persistent server while one of its programs runs, except a failure of Wine's:
# such a program may end with 0 having done nothing, so its result does not count.
if [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null; then
  echo "wine-run: the wineserver (pid $server) ended while $(basename "$1") ran: no result" >&2
  [ "$status" -ne 0 ] || status=125
fi
# A program that fails before it writes anything (a start that fails, a crash before the first
# flush) still says how it ended.
if [ "$status" -ne 0 ]; then
  seconds=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  echo "wine-run: $(basename "$1") ended with exit code $status after $seconds s" >&2
fi
exit "$status"
