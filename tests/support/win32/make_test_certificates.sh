#!/usr/bin/env bash
# Makes, on the build machine and before the Windows tests run, a certificate
# authority and two server certificates it signed: "server" for the address
# 127.0.0.1 and "other-host" for a name the tests never connect to. Each
# server file holds the certificate followed by the authority's, the chain a
# server sends. The Windows tests cannot run openssl themselves under Wine.
# "server" names 127.0.0.1 also as a DNS name: Wine's certificate check
# matches DNS names only, Windows and other clients match either.
#
# Every ECDSA signature made here has both of its numbers at their full
# 32 bytes: Wine's certificate check misreads a shorter one (about one
# signature in 128 by chance) and refuses the chain with
# TRUST_E_CERT_SIGNATURE, so a short one is made again.
#
# Usage: make_test_certificates.sh FOLDER
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

# Whether the certificate's signature holds two numbers of 32 bytes each
# (33 in DER when the top bit is set).
full_signature() {
  local at
  at=$(openssl asn1parse -in "$1" | tail -n 1 | cut -d: -f1 | tr -d ' ')
  [[ $(openssl asn1parse -in "$1" -strparse "$at" | grep -c -E 'l= *3[23] prim: INTEGER') == 2 ]]
}

for _ in $(seq 50); do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
    -days 2 -subj "/CN=Fennic Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  full_signature ca.pem && break
done
full_signature ca.pem || { echo "no full-length signature for the authority" >&2; exit 1; }

server() {
  local name=$1 common_name=$2 alt=$3
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' "$alt" >"$name.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$name.key" -out "$name.csr" \
    -subj "/CN=$common_name" 2>/dev/null
  for _ in $(seq 50); do
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.crt" -days 2 \
      -extfile "$name.ext" 2>/dev/null
    full_signature "$name.crt" && break
  done
  full_signature "$name.crt" || { echo "no full-length signature for $name" >&2; exit 1; }
  cat "$name.crt" ca.pem >"$name.pem"
}
server server 127.0.0.1 IP:127.0.0.1,DNS:127.0.0.1
server other-host fennic-other.invalid DNS:fennic-other.invalid
