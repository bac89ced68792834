#!/usr/bin/env bash
# Peak memory of the program itself while its page downloads a 200 MiB
# update with a progress channel: the program built for the update
# end-to-end test (endpoint https://127.0.0.1:<FENNIC_UPDATE_E2E_PORT>, key in
# build/tests/update-e2e) runs under its own Xvfb with the fixture server's
# page; the local HTTPS server is the test fixture. Reports the shell's
# VmHWM (peak resident) and VmRSS before and after the download, and the
# time the page saw.
# Usage: bash bench/update-download-page.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
port=$(grep -E '^FENNIC_UPDATE_E2E_PORT:' "$build/CMakeCache.txt" | cut -d= -f2)
keys="$build/tests/update-e2e"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The bundle: the test program, the machine's node, the fixture server.
mkdir -p "$work/bundle/runtime/node" "$work/bundle/.next/standalone/.next/static" "$work/served" "$work/home" "$work/tmp"
cp "$build/tests/fennic_update_e2e" "$work/bundle/fennic"
ln -s "$(readlink -f "$(command -v node)")" "$work/bundle/runtime/node/node"
cp "$here/tests/fixtures/server/server.js" "$work/bundle/.next/standalone/server.js"

head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/served/update.zip"
minisign -S -s "$keys/key.sec" -m "$work/served/update.zip" -x "$work/update.minisig" >/dev/null
printf '{"version":"0.3.2","platforms":{"linux-x86_64-zip":{"url":"https://127.0.0.1:%s/files/update.zip","signature":"%s"}}}' \
  "$port" "$(base64 -w0 "$work/update.minisig")" > "$work/served/latest.json"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/ca.key" \
  -out "$work/ca.pem" -days 2 -subj "/CN=Fennic Bench CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" \
  -out "$work/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null
UPDATE_SERVER_CERT="$work/server.pem" UPDATE_SERVER_KEY="$work/server.key" UPDATE_SERVER_ROOT="$work/served" \
UPDATE_SERVER_PORT="$port" UPDATE_SERVER_PORT_FILE="$work/port" node "$here/tests/fixtures/update-server/server.js" &
pids+=($!)

Xvfb :97 -nolisten tcp -screen 0 1600x1000x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -f "$work/port" ]] && break; sleep 0.1; done
sleep 1

DISPLAY=:97 HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
XDG_CACHE_HOME="$work/home/cache" TMPDIR="$work/tmp" WEBKIT_DISABLE_COMPOSITING_MODE=1 SSL_CERT_FILE="$work/ca.pem" \
FIXTURE_LOG="$work/fixture.log" FIXTURE_PAGES="$here/tests/fixtures/server/pages" \
FIXTURE_START_PAGE=/pages/update-download.html "$work/bundle/fennic" &
shell=$!
pids+=($shell)

for _ in $(seq 600); do grep -q '"name":"ready"' "$work/fixture.log" 2>/dev/null && break; sleep 0.5; done
sleep 2
grep -E '^(VmHWM|VmRSS)' "/proc/$shell/status" | sed 's/^/  shell before the download: /'
for _ in $(seq 600); do grep -q '"name":"\(downloaded\|error\)"' "$work/fixture.log" 2>/dev/null && break; sleep 0.5; done
grep '"name":"\(downloaded\|error\)"' "$work/fixture.log" | sed 's/^report /  page: /'
grep -E '^(VmHWM|VmRSS)' "/proc/$shell/status" | sed 's/^/  shell after the download:  /'
