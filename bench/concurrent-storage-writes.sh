#!/usr/bin/env bash
# The shell's memory for write_app_storage_item calls of 100 KiB values,
# which take the large-call request, made by the real program in a real
# window on a private Xvfb display: 5 rounds of one call, then 5 rounds of
# 12 calls made at once. Before each round the shell's peak (VmHWM) is reset
# to its resident size; the figure is how far the peak rose above it during
# the round. Also the round's time in the page (performance.now()). Every
# value written in the rounds of 12 is read back and compared. The page is
# tests/fixtures/server/pages/bench-storage-writes.html, served by the
# fixture server as the program's embedded server.
#
# Usage: bench/concurrent-storage-writes.sh [build-dir]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build"}
bench_name=concurrent-storage-writes
source "$root/bench/page-bench-setup.sh"

status=0
DISPLAY=":$display_number" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
WEBKIT_DISABLE_COMPOSITING_MODE=1 FIXTURE_LOG="$work/fixture.log" \
FIXTURE_PAGES="$root/tests/fixtures/server/pages" FIXTURE_START_PAGE=/pages/bench-storage-writes.html \
    timeout 300 "$bundle/fennic" || status=$?
if [[ $status -ne 0 ]]; then
    echo "concurrent-storage-writes: the program ended with status $status" >&2
    cat "$work/tmp/fennic-moxtel-startup.log" >&2 || true
    exit 1
fi

report=$(grep "^report " "$work/fixture.log" | tail -1 | cut -c8-)
REPORT="$report" node -e '
const r = JSON.parse(process.env.REPORT);
if (!r.ok) { console.error("concurrent-storage-writes: bench failed: " + r.error); process.exit(1); }
const v = r.value;
const mib = (kb) => (kb / 1024).toFixed(1).padStart(8);
const ms = (x) => x.toFixed(1).padStart(8);
console.log(`write_app_storage_item of ${v.valueBytes / 1024} KiB values; shell resident before the first call: ${(v.initialRssKb / 1024).toFixed(1)} MiB`);
console.log(`rise of the shell peak (VmHWM) over its resident size, MiB, and time in the page, ms:`);
console.log(`${"".padEnd(28)}  median     min      max |  median     min      max`);
const row = (label, rise, t) =>
  console.log(`  ${label.padEnd(26)} ${mib(rise.median)} ${mib(rise.min)} ${mib(rise.max)} | ${ms(t.median)} ${ms(t.min)} ${ms(t.max)}`);
row(`1 call, ${v.oneRiseKb.n} rounds`, v.oneRiseKb, v.oneMs);
row(`${v.atOnce} calls at once, ${v.manyRiseKb.n} rounds`, v.manyRiseKb, v.manyMs);
console.log(`all ${v.checked} values of the rounds of ${v.atOnce} read back whole`);
'
