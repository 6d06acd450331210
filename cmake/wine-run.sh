#!/bin/sh
# Runs a 32-bit Windows program under wine, for the tests:
#   wine-run.sh <program.exe> [args...]   run it, starting the server if needed
#   wine-run.sh --start                   only make sure the server is up
#   wine-run.sh --stop                    end this prefix's server and services
# WINEPREFIX names a prefix of the build's own; it is created on first use.
#
# The wine server and wine's services outlive the program they were started
# for, and inherit its stdout and stderr: a caller that reads the program's
# output to the end (ctest, test discovery) would wait for them, seconds per
# test. So they are started here once, detached, and then stay up for every
# program that follows; the server ends by itself a while after the last one.
: "${WINEPREFIX:?WINEPREFIX must name the prefix to run in}"
export WINEPREFIX WINEARCH=win32 WINEDEBUG=-all
# No .NET or HTML engine: the tests need neither, and a new prefix would
# otherwise look for their installers.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
linger=${TREVANIX_WINE_LINGER:-120}

start_server() {
  mkdir -p "$WINEPREFIX" || exit 1
  (
    flock 9
    # Exits 0 after starting a new server, nonzero if one runs already.
    # The lock's descriptor is not handed on: the server would hold it.
    if wineserver -p"$linger" </dev/null >/dev/null 2>&1 9>&-; then
      wineboot -i </dev/null >/dev/null 2>&1 9>&-
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "$1" in
  --start) start_server ;;
  --stop) [ -d "$WINEPREFIX" ] && wineserver -k </dev/null >/dev/null 2>&1; exit 0 ;;
  *) start_server; exec wine "$@" ;;
esac
