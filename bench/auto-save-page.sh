#!/usr/bin/env bash
# auto_save_file of a 50 MB file from the page, timed in the page with
# performance.now() by the real program in a real window on a private Xvfb
# display, next to calls that carry the same base64 string (66.7 MB) and do
# less with it:
#   transfer  get_default_save_path {data}: the bridge carries and parses
#             the string; the command ignores it
#   decode    auto_save_file with a file name it refuses: the payload is
#             decoded in full, nothing is written
#   save      auto_save_file into a new folder: decode, write to a temporary
#             file, fsync, rename
#   post      the same text POSTed by the page to its own loopback HTTP
#             server (the fixture), which reads and drops it
# 5 interleaved rounds each; medians, and the ratio of save to post. The
# shell's peak memory (VmHWM, reset before each save) during the saves is
# printed against the file's size, and so is its excess over the shell's
# resident size before the first call (the web engine's own share is most
# of that resident size). So is its PSS, sampled by the fixture every 2 ms
# during each save (the kernel keeps no peak of it; the sampling takes CPU
# time from the saves it watches). The files written are checked against
# the page's bytes. The page is tests/fixtures/server/pages/bench-save.html,
# served by the fixture server as the program's embedded server.
#
# Usage: bench/auto-save-page.sh [build-dir]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build"}
bench_name=auto-save-page
source "$root/bench/page-bench-setup.sh"
mkdir -p "$work/saved"

folder_query=$(node -p 'encodeURIComponent(process.argv[1])' "$work/saved")
status=0
DISPLAY=":$display_number" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
WEBKIT_DISABLE_COMPOSITING_MODE=1 FIXTURE_LOG="$work/fixture.log" \
FIXTURE_PAGES="$root/tests/fixtures/server/pages" FIXTURE_START_PAGE="/pages/bench-save.html?folder=$folder_query" \
FIXTURE_ISOLATED=1 \
    timeout 600 "$bundle/fennic" || status=$?
if [[ $status -ne 0 ]]; then
    echo "auto-save-page: the program ended with status $status" >&2
    cat "$work/tmp/fennic-moxtel-startup.log" >&2 || true
    exit 1
fi

report=$(grep "^report " "$work/fixture.log" | tail -1 | cut -c8-)
REPORT="$report" SAVED="$work/saved" node -e '
const fs = require("fs");
const crypto = require("crypto");
const r = JSON.parse(process.env.REPORT);
if (!r.ok) { console.error("bench failed: " + r.error); process.exit(1); }
const v = r.value;
const fail = (m) => { console.error("auto-save-page: " + m); process.exit(1); };
if (v.replies.save.success !== true) fail("save failed: " + JSON.stringify(v.replies.save));
if (v.replies.decode.success !== false || !v.replies.decode.error.startsWith("Invalid file name"))
  fail("the decode-only call did not stop at the file name: " + JSON.stringify(v.replies.decode));
if (typeof v.replies.transfer.documents !== "string") fail("unexpected transfer reply: " + JSON.stringify(v.replies.transfer));
// The bytes the page made, to compare with every file written.
const bytes = Buffer.alloc(v.fileBytes);
for (let i = 0; i < v.fileBytes; i++) bytes[i] = (i * 7 + (i >> 11)) & 255;
const want = crypto.createHash("sha256").update(bytes).digest("hex");
const rounds = fs.readdirSync(process.env.SAVED).filter((d) => d.startsWith("round-"));
if (rounds.length !== v.save.n) fail(`expected ${v.save.n} saved files, found ${rounds.length}`);
for (const d of rounds) {
  const got = crypto.createHash("sha256").update(fs.readFileSync(`${process.env.SAVED}/${d}/file.bin`)).digest("hex");
  if (got !== want) fail(`${d}/file.bin differs from the page bytes`);
}
if (fs.existsSync(`${process.env.SAVED}/refused`)) fail("the refused call created its folder");
const mb = v.fileBytes / 1e6;
const chars = v.dataChars / 1e6;
console.log(`file ${mb} MB, sent as ${chars.toFixed(1)} MB of base64 text (data URL); cross-origin isolated page: ${v.isolated}`);
console.log(`time in the page from invoke() to its reply, ${v.save.n} interleaved rounds, ms:     median      min      max`);
const row = (label, s) => console.log(`  ${label.padEnd(72)} ${s.median.toFixed(1).padStart(8)} ${s.min.toFixed(1).padStart(8)} ${s.max.toFixed(1).padStart(8)}`);
row("transfer: get_default_save_path {data} (string carried, ignored)", v.transfer);
row("decode:   auto_save_file, refused file name (decoded, nothing written)", v.decode);
row("save:     auto_save_file into a new folder (decode + write + fsync)", v.save);
row("post:     the same text POSTed to the loopback HTTP server of the page", v.post);
if (v.postedSize !== v.dataChars) fail(`the server received ${v.postedSize} bytes of ${v.dataChars}`);
console.log(`save / post (medians): ${(v.save.median / v.post.median).toFixed(2)}`);
const peakMb = v.memory.savePeakKb * 1024 / 1e6;
const initialMb = v.memory.initialRssKb * 1024 / 1e6;
const fileMb = v.memory.initialFileKb * 1024 / 1e6;
console.log(`shell memory: ${initialMb.toFixed(1)} MB resident before the first call (${fileMb.toFixed(1)} MB of it mapped files, the libraries); highest peak during a save (VmHWM) ` +
            `${peakMb.toFixed(1)} MB = ${(peakMb / mb).toFixed(2)} x the file; ${((peakMb - initialMb) / mb).toFixed(2)} x the file above the resident size before the first call`);
const initialPssMb = v.memory.initialPssKb * 1024 / 1e6;
const pssPeakMb = v.memory.savePssPeakKb * 1024 / 1e6;
console.log(`shell PSS (its share of what is resident): ${initialPssMb.toFixed(1)} MB before the first call; highest during a save (sampled every 2 ms) ` +
            `${pssPeakMb.toFixed(1)} MB = ${(pssPeakMb / mb).toFixed(2)} x the file; ${((pssPeakMb - initialPssMb) / mb).toFixed(2)} x the file above it`);
console.log(`all ${rounds.length} saved files match the page bytes (sha256 ${want.slice(0, 16)}...)`);
console.log(`save end to end: ${(mb / (v.save.median / 1000)).toFixed(0)} MB/s of file; transfer alone: ${(chars / (v.transfer.median / 1000)).toFixed(0)} MB/s of text`);
'
