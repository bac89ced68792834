#!/usr/bin/env bash
# Figures of the update client, each next to the standard tool on the same
# file in the same run:
#   - verifying a 200 MiB file with a prehashed minisign signature, against
#     `minisign -V`;
#   - downloading it from a local HTTPS server (the test fixture, 127.0.0.1
#     only), against `curl`, with the client's peak resident memory;
#   - the memory of a 256 MiB file with a legacy signature (one over the
#     whole file, not its hash), verified alone and as part of its download:
#     peak resident (VmHWM, which counts the file's pages while they are read
#     through the mapping) and peak private memory (RssAnon, the program's
#     own), next to `minisign -V` on the same file.
# Usage: bash bench/update-figures.sh [build-dir] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
tool="$build/bench/fennic_update_tool"
work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/update.zip"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -S -s "$work/key.sec" -m "$work/update.zip" -x "$work/update.zip.minisig" >/dev/null
base64 -w0 "$work/key.pub" > "$work/pub.b64"
base64 -w0 "$work/update.zip.minisig" > "$work/sig.b64"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/legacy.zip"
minisign -S -l -s "$work/key.sec" -m "$work/legacy.zip" -x "$work/legacy.zip.minisig" >/dev/null
base64 -w0 "$work/legacy.zip.minisig" > "$work/legacy-sig.b64"

echo "verification of a 200 MiB file, prehashed signature, $runs runs each (alternating)"
: > "$work/minisign.ms"; : > "$work/ours.ms"
for _ in $(seq "$runs"); do
  t0=$(now_ms); minisign -V -q -p "$work/key.pub" -m "$work/update.zip" -x "$work/update.zip.minisig"; t1=$(now_ms)
  echo $((t1 - t0)) >> "$work/minisign.ms"
  "$tool" verify "$work/update.zip" "$work/sig.b64" "$work/pub.b64" | awk '{print $2}' >> "$work/ours.ms"
done
m_minisign=$(median < "$work/minisign.ms"); m_ours=$(median < "$work/ours.ms")
echo "  minisign -V: median ${m_minisign} ms ($(tr '\n' ' ' < "$work/minisign.ms"))"
echo "  fennic:      median ${m_ours} ms ($(tr '\n' ' ' < "$work/ours.ms"))"
awk -v a="$m_ours" -v b="$m_minisign" 'BEGIN {printf "  ratio fennic / minisign: %.3f\n", a / b}'

# A certificate authority and a certificate for 127.0.0.1, made for this run.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/ca.key" \
  -out "$work/ca.pem" -days 2 -subj "/CN=Fennic Bench CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" \
  -out "$work/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null

UPDATE_SERVER_CERT="$work/server.pem" UPDATE_SERVER_KEY="$work/server.key" UPDATE_SERVER_ROOT="$work" \
UPDATE_SERVER_PORT_FILE="$work/port" node "$here/tests/fixtures/update-server/server.js" &
server_pid=$!
for _ in $(seq 100); do [[ -f "$work/port" ]] && break; sleep 0.1; done
url="https://127.0.0.1:$(cat "$work/port")/files/update.zip"
mkdir -p "$work/downloads"

echo "download of the same file over HTTPS from 127.0.0.1, $runs runs each (alternating)"
: > "$work/curl.ms"; : > "$work/dl.ms"; : > "$work/dl.kib"
for _ in $(seq "$runs"); do
  t0=$(now_ms); curl -sS --cacert "$work/ca.pem" -o "$work/curl.out" "$url"; t1=$(now_ms)
  echo $((t1 - t0)) >> "$work/curl.ms"; rm -f "$work/curl.out"
  out=$(SSL_CERT_FILE="$work/ca.pem" "$tool" download "$url" "$work/sig.b64" "$work/pub.b64" "$work/downloads")
  echo "$out" | awk '{print $2}' >> "$work/dl.ms"
  echo "$out" | awk '{print $3}' >> "$work/dl.kib"
done
m_curl=$(median < "$work/curl.ms"); m_dl=$(median < "$work/dl.ms")
echo "  curl:   median ${m_curl} ms ($(tr '\n' ' ' < "$work/curl.ms")) = $(awk -v t="$m_curl" 'BEGIN {printf "%.0f", 200 / (t / 1000)}') MiB/s"
echo "  fennic: median ${m_dl} ms ($(tr '\n' ' ' < "$work/dl.ms")) = $(awk -v t="$m_dl" 'BEGIN {printf "%.0f", 200 / (t / 1000)}') MiB/s (download, hash, verify)"
awk -v a="$m_dl" -v b="$m_curl" 'BEGIN {printf "  ratio fennic / curl: %.3f\n", a / b}'
echo "  fennic peak resident memory during the download: $(sort -n "$work/dl.kib" | tail -1) KiB (max of runs)"

echo "a 256 MiB file with a legacy signature, $runs runs each"
: > "$work/lv.txt"; : > "$work/ld.txt"; : > "$work/mv.kib"
for _ in $(seq "$runs"); do
  /usr/bin/time -f '%M' -o "$work/time.out" \
    minisign -V -q -p "$work/key.pub" -m "$work/legacy.zip" -x "$work/legacy.zip.minisig"
  cat "$work/time.out" >> "$work/mv.kib"
  "$tool" verify "$work/legacy.zip" "$work/legacy-sig.b64" "$work/pub.b64" >> "$work/lv.txt"
  SSL_CERT_FILE="$work/ca.pem" "$tool" download "https://127.0.0.1:$(cat "$work/port")/files/legacy.zip" \
    "$work/legacy-sig.b64" "$work/pub.b64" "$work/downloads" >> "$work/ld.txt"
done
legacy_line() {
  local m
  m=$(awk '{print $2}' "$2" | median)
  awk -v what="$1" -v m="$m" '{if ($3>r) r=$3; if ($4>p) p=$4}
    END {printf "  %s median %.0f ms, peak resident %d KiB, peak private %d KiB (max of runs)\n", what, m, r, p}' "$2"
}
echo "  minisign -V:     peak resident $(sort -n "$work/mv.kib" | tail -1) KiB (max of runs)"
legacy_line "fennic verify:  " "$work/lv.txt"
legacy_line "fennic download:" "$work/ld.txt"
