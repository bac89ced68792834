#!/bin/sh
# Runs one Windows test program under Wine for CTest: wine-run.sh WINE
# PROGRAM ARGS... Wine's helper processes (the console host of a child
# started without a window, the desktop) can outlive the program and keep
# the standard streams they inherited, and CTest waits for its pipe to close
# long after the program has ended. The program's output goes to a file
# instead, which is copied out once it has ended.
wine=$1
shift
output=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
"$wine" "$@" >"$output" 2>&1
status=$?
cat "$output"
if [ "$status" -ne 0 ] && [ ! -s "$output" ]; then
  echo "wine-run: $wine ended with status $status before the program wrote anything" >&2
fi
rm -f "$output"
exit "$status"
