#!/usr/bin/env bash
# Builds the Windows program and its tests (scripts/build-windows.sh) and runs
# the tests under Wine through CTest's cross-compiling emulator, in a private
# Wine prefix inside the build folder set to Windows 10, with a persistent
# wineserver for the run and an Xvfb display of its own for whatever opens a
# window or a dialog. Everything started here is ended on the way out.
#
# Usage: scripts/test-windows.sh [BUILD_DIR] [CTEST_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build-windows"}
shift || true

bash "$root/scripts/build-windows.sh" "$build"
build=$(cd "$build" && pwd)

wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export WINEPREFIX="$build/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=""
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "$build/xvfb-display"
}
trap cleanup EXIT

# A display for the prefix's first start and for the tests, large enough for
# the main window's 1400 by 900 client area (the system keeps a window within
# the screen).
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$build/xvfb-display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $build/xvfb-display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -s $build/xvfb-display ]] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$build/xvfb-display")"

if [[ ! -f $WINEPREFIX/fennic-win10.stamp ]]; then
  echo "making the Wine prefix $WINEPREFIX (Windows 10)"
  rm -rf "$WINEPREFIX"
  "$wine64" wineboot --init >/dev/null 2>&1
  # Windows 10 is Wine 8's default too; the prefix says so itself.
  "$wine64" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
  version=$("$wine64" reg query 'HKCU\Software\Wine' /v Version 2>/dev/null | tr -d '\r' | awk '/Version/ {print $3}' || true)
  # Until the server ends, the registry may not be on disk.
  "$wineserver" -w
  [[ $version == win10 ]] || { echo "the Wine prefix is not set to Windows 10 (got '$version')" >&2; exit 1; }
  touch "$WINEPREFIX/fennic-win10.stamp"
fi
# One server for the whole run, so each test program starts quickly. Wine's
# own services start with the first program and stay with the server; they are
# started here, away from the tests' output pipes, which they would otherwise
# inherit and hold open.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -p
"$wine64" cmd /c exit </dev/null >/dev/null 2>&1

(cd "$build" && ctest --output-on-failure --timeout 300 "$@")
