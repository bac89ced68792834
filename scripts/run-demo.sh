#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo web application,
# stages them as an installed bundle (stage/demo) and runs it. With no display
# the program runs under Xvfb until the page has loaded; a screenshot is saved
# and the program is closed again.
#
# Usage: scripts/run-demo.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Only what running needs: the executable and the demo, no tests or benchmarks.
bash "$root/scripts/install-deps.sh" run
bash "$root/scripts/build-demo.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFENNIC_BUILD_TESTS=OFF -DFENNIC_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target fennic
bash "$root/scripts/stage-demo.sh" "$root/build/fennic" "$root/stage/demo"

exe="$root/stage/demo/fennic"
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$exe"
fi

shot="$root/stage/screenshot.png"
loaded="$root/stage/page-loaded.log"
rm -f "$shot" "$loaded"
export FENNIC_DEMO_LOAD_LOG="$loaded" WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" & app=$!
  for _ in $(seq 1 600); do
    [[ -s "$2" ]] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -s "$2" ]]; then
    sleep 1
    import -window root "$3"
  fi
  kill -TERM "$app" 2>/dev/null || true
  wait "$app" || true
' _ "$exe" "$loaded" "$shot"

if [[ -s "$shot" ]]; then
  echo "The demo page loaded in the Fennic window. Screenshot: $shot"
  echo "Startup log: ${TMPDIR:-/tmp}/fennic-moxtel-startup.log"
else
  echo "The demo page did not load; see ${TMPDIR:-/tmp}/fennic-moxtel-startup.log" >&2
  exit 1
fi
