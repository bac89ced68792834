#!/usr/bin/env bash
# Makes, with the real minisign tool, what the signature tests check
# (tests/update/minisign_test.cpp): a file standing for an update, two key
# pairs without a password and three signatures of the file: prehashed and
# legacy ones by the "release" key, a prehashed one by the "other" key. Run on
# the build machine when the tests are configured, so that a test under Wine,
# which cannot start the host's minisign and wait for it, reads the same.
#
# Usage: make_minisign_material.sh DIR
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
{ head -c 100000 /dev/zero | tr '\0' x; printf 'the update'; } >update.zip
for name in release other; do
  minisign -G -W -f -p "$name.pub" -s "$name.key" >/dev/null
done
comment="timestamp:1 file:update.zip"
minisign -S -s release.key -m update.zip -x release.minisig -t "$comment" >/dev/null
minisign -S -l -s release.key -m update.zip -x release-legacy.minisig -t "$comment" >/dev/null
minisign -S -s other.key -m update.zip -x other.minisig -t "$comment" >/dev/null
touch done
