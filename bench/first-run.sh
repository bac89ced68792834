#!/usr/bin/env bash
# A newcomer's first run, timed side by side in two fresh clones of this
# repository (the packages of the machine already installed):
#   run       scripts/run-demo.sh as the README gives it: it builds only the
#             executable and the demo, then runs the demo under Xvfb until
#             its page has loaded
#   all       the same after building everything first (tests, benchmarks,
#             the test tools' packages), as the run command did before
# Each clone builds the demo from its own npm install and the program from
# nothing; the Linux build uses no compiler cache. Prints both times, the
# part of each spent until the build was done, and their ratio.
#
# Usage: bench/first-run.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

# The demo's run needs no display of ours: without DISPLAY it starts Xvfb.
first_window() {
  local clone=$1 log=$2
  (cd "$clone" && env -u DISPLAY bash scripts/run-demo.sh) >>"$log" 2>&1
  grep -q "The demo page loaded" "$log" || { echo "first-run: the demo did not load; see $log" >&2; tail -20 "$log" >&2; exit 1; }
}

git clone -q "$root" "$work/run"
start=$(now)
first_window "$work/run" "$work/run.log"
run_total=$(seconds "$start" "$(now)")

git clone -q "$root" "$work/all"
start=$(now)
(
  cd "$work/all"
  bash scripts/install-deps.sh
  bash scripts/build-demo.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
) >"$work/all.log" 2>&1
built=$(now)
first_window "$work/all" "$work/all.log"
all_build=$(seconds "$start" "$built")
all_total=$(seconds "$start" "$(now)")

echo "first window from a fresh clone, seconds:"
echo "  run command (executable and demo only):   $run_total"
echo "  everything built first:                    $all_total (of which building everything: $all_build)"
awk -v a="$run_total" -v b="$all_total" 'BEGIN { printf "run / everything: %.2f\n", a / b }'
