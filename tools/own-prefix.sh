#!/usr/bin/env bash
# Wine prefixes of their own for tests that would otherwise share the build's prefix (the
# end-to-end tests, the Installer's start-up tests, the screenshot tour...). Making a prefix costs
# half a minute, so one template prefix is made per build; each run gets a copy of its own, which is
# removed afterwards.
#
#   own-prefix.sh template DIR                   makes the template prefix DIR (once) and stops its
#                                                server, so its registry is on disk
#   own-prefix.sh run DIR PROGRAM [ARGS...]      runs PROGRAM under Wine in a new copy of DIR, ends
#                                                the copy's server and removes the copy; passes the
#                                                program's exit code on
#
# The copy lies beside the template (same file system); OWN_PREFIX_KEEP=1 keeps it for a look.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
wineserver=/usr/lib/wine/wineserver

usage() { echo "usage: $0 template DIR | run DIR PROGRAM [ARGS...]" >&2; exit 2; }

stop_server() {
  # Only this prefix's own server: other prefixes' servers belong to other runs.
  WINEPREFIX="$1" "$wineserver" -k >/dev/null 2>&1 || true
  WINEPREFIX="$1" "$wineserver" -w >/dev/null 2>&1 || true
}

[ $# -ge 2 ] || usage
mode=$1
template=$(realpath -m "$2")
shift 2

case "$mode" in
  template)
    mkdir -p "$(dirname "$template")"
    exec 8>"$template.template-lock"
    flock 8
    # Copies left by runs that were killed before they could remove them.
    find "$(dirname "$template")" -maxdepth 1 -name 'run.*' -mmin +120 -exec rm -rf {} + 2>/dev/null || true
    # The marker's number follows wine-run.sh's prefix settings: a template made with older ones
    # is made again.
    if [ ! -f "$template/.template-ready-4" ]; then
      # Its output is shown when it fails: a template that cannot be made says why.
      # (A file, not a pipe: Wine's own processes may outlive the run.)
      made=0
      "$here/wine-run.sh" --prefix "$template" cmd /c exit </dev/null >"$template.log" 2>&1 || made=$?
      if [ "$made" -ne 0 ]; then
        echo "own-prefix: making the template prefix $template failed (exit code $made):" >&2
        cat "$template.log" >&2
        rm -f "$template.log"
        exit "$made"
      fi
      rm -f "$template.log"
      stop_server "$template"
      touch "$template/.template-ready-4"
    fi
    ;;
  run)
    [ $# -ge 1 ] || usage
    [ -f "$template/.template-ready-4" ] || { echo "no template prefix at $template" >&2; exit 2; }
    prefix=$(mktemp -d "$(dirname "$template")/run.XXXXXX")
    cleanup() {
      stop_server "$prefix"
      if [ "${OWN_PREFIX_KEEP:-0}" = 1 ]; then
        echo "prefix kept: $prefix" >&2
      else
        rm -rf "$prefix" "$prefix.lock" "$prefix.used"
      fi
    }
    trap cleanup EXIT
    trap 'exit 143' TERM INT
    rmdir "$prefix"
    cp -a "$template" "$prefix"
    # In the background, so that a stop (a test's time-out) reaches the clean-up at once; the
    # clean-up's server stop ends every program of the copy.
    "$here/wine-run.sh" --prefix "$prefix" "$@" &
    status=0
    wait $! || status=$?
    exit "$status"
    ;;
  *)
    usage
    ;;
esac
