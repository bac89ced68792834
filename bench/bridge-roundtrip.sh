#!/usr/bin/env bash
# Bridge figures, measured in the page with performance.now() by the real
# program in a real window on a private Xvfb display:
#   - round trip of 1,000 sequential calls (after 100 warm-up calls):
#     "plugin:app|version", an own command with a small argument object
#     (get_default_save_path, which ignores it), and write_app_storage_item;
#   - one call carrying a 50 MB string argument (median of 5);
# once as built, then once more without the web processes' extension, so
# that small calls take the engine's own script messages, for comparison.
# The page is tests/fixtures/server/pages/bench.html, served by the fixture
# server as the program's embedded server.
#
# Usage: bench/bridge-roundtrip.sh [build-dir]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build"}
bench_name=bridge-roundtrip
source "$root/bench/page-bench-setup.sh"

# One run of the program on the bench page; prints its figures.
run_bench() {
    local label=$1
    local status=0
    rm -f "$work/fixture.log"
    DISPLAY=":$display_number" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 FIXTURE_LOG="$work/fixture.log" \
    FIXTURE_PAGES="$root/tests/fixtures/server/pages" FIXTURE_START_PAGE=/pages/bench.html FIXTURE_ISOLATED=1 \
        timeout 300 "$bundle/fennic" || status=$?
    if [[ $status -ne 0 ]]; then
        echo "bridge-roundtrip: the program ended with status $status" >&2
        cat "$work/tmp/fennic-moxtel-startup.log" >&2 || true
        exit 1
    fi

    report=$(grep "^report " "$work/fixture.log" | tail -1 | cut -c8-)
    LABEL="$label" REPORT="$report" node -e '
const r = JSON.parse(process.env.REPORT);
if (!r.ok) { console.error("bench failed: " + r.error); process.exit(1); }
const v = r.value;
console.log(`== ${process.env.LABEL}`);
console.log(`performance.now() step in the page: ${v.resolution} ms (cross-origin isolated: ${v.isolated})`);
const ms = (x) => x.toFixed(3).padStart(8);
const row = (label, s) => console.log(`  ${label.padEnd(58)} ${ms(s.median)} ${ms(s.p99)} ${ms(s.mean)} ${ms(s.max)}`);
console.log(`round trip of ${v.shell.n} sequential calls, ms:` + " ".repeat(31) + "  median      p99     mean      max");
row("plugin:app|version", v.shell);
row("get_default_save_path {a:1,b:\"two\",c:[true,null]}", v.own);
row("write_app_storage_item {key,value} (file write + fsync)", v.ownStorage);
const mb = 50;
console.log(`one call with a ${mb} MB string argument (plugin:app|version {data}), ${v.large.n} runs:`);
console.log(`  median ${v.large.median.toFixed(1)} ms, min ${v.large.min.toFixed(1)} ms, max ${v.large.max.toFixed(1)} ms` +
            ` -> ${(mb / (v.large.median / 1000)).toFixed(0)} MB/s (median)`);
'
}

# The program as it ships, whose small calls take the page-call connection;
# then the same program without the web processes' extension, whose small
# calls take the engine's script messages.
run_bench "small calls by the page-call connection (the program as built)"
if [[ -d "$bundle/fennic-web-process" ]]; then
    rm -rf "$bundle/fennic-web-process"
    run_bench "small calls by the engine's script messages (the extension left out)"
fi
