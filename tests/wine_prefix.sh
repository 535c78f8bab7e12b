#!/bin/sh
# Opens the Wine prefix $WINEPREFIX for a test run, creating it the first
# time, or closes it once the run is over.
#   sh wine_prefix.sh open|close
set -u

case $1 in
open)
  # One wineserver for the whole run, started here with its output
  # nowhere. Otherwise the first Wine process of each test that finds
  # none running starts one, and with it the prefix's services, which all
  # keep that test's stdout and stderr open until the last Wine process
  # in the prefix has ended: ctest waits that long for the test. (A
  # server left running by a run that was cut short serves this one.)
  wineserver -p </dev/null >/dev/null 2>&1
  log=$WINEPREFIX.log
  if ! wineboot --init </dev/null >"$log" 2>&1; then
    cat "$log"
    # A disk that filled up while the prefix was made fails it only with
    # "could not load kernel32.dll": say how much room there was.
    echo "wine_prefix.sh: wineboot failed; room left beside the prefix:"
    df -h "$(dirname "$WINEPREFIX")"
    exit 1
  fi
  ;;
close)
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: wine_prefix.sh open|close" >&2
  exit 2
  ;;
esac
