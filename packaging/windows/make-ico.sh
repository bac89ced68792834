#!/usr/bin/env bash
# Turns one svg into a Windows icon file: the sizes Windows picks from for
# title bars, the taskbar, the Start menu and Explorer's views. The sizes up
# to 128 are stored as bitmaps, as every reader of .ico files understands;
# 256 is stored as PNG, which keeps the file small (Windows Vista and later
# read it).
#
# Usage: packaging/windows/make-ico.sh SOURCE.svg OUT.ico
set -euo pipefail
source=$1
out=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bitmaps=()
for size in 16 24 32 48 64 128; do
  rsvg-convert -w "$size" -h "$size" "$source" -o "$work/$size.png"
  bitmaps+=("$work/$size.png")
done
rsvg-convert -w 256 -h 256 "$source" -o "$work/256.png"
icotool -c -o "$work/icon.ico" "${bitmaps[@]}" -r "$work/256.png"
mv "$work/icon.ico" "$out"
