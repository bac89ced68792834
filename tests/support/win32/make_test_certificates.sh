#!/usr/bin/env bash
# Makes, on the build machine and before the Windows tests run, a certificate
# authority and two server certificates it signed: "server" for the address
# 127.0.0.1 and "other-host" for a name the tests never connect to. Each
# server file holds the certificate followed by the authority's, the chain a
# server sends. The Windows tests cannot run openssl themselves under Wine.
# "server" names 127.0.0.1 also as a DNS name: Wine's certificate check
# matches DNS names only, Windows and other clients match either.
#
# Usage: make_test_certificates.sh FOLDER
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
  -days 2 -subj "/CN=Fennic Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

server() {
  local name=$1 common_name=$2 alt=$3
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' "$alt" >"$name.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$name.key" -out "$name.csr" \
    -subj "/CN=$common_name" 2>/dev/null
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.crt" -days 2 \
    -extfile "$name.ext" 2>/dev/null
  cat "$name.crt" ca.pem >"$name.pem"
}
server server 127.0.0.1 IP:127.0.0.1,DNS:127.0.0.1
server other-host fennic-other.invalid DNS:fennic-other.invalid
