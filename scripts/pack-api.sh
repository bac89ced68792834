#!/usr/bin/env bash
# Packs the page API package (web/fennic-api) into its npm tarball and prints
# the tarball's path, so that an app installs it with its own package
# manager:
#
#   npm install "$(bash /path/to/fennic/scripts/pack-api.sh --out .)"
#
# (run in the app's folder: the tarball lands beside its package.json and
# package.json names it as "file:fennic-api-X.Y.Z.tgz", so the app's folder
# keeps everything it installs from).
#
# Usage: scripts/pack-api.sh [--out DIR]
#   --out DIR   where the tarball goes (default: web/fennic-api/dist)
set -euo pipefail


script_dir="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)"
source "$script_dir/lib/usage.sh"
root="$(cd -- "$script_dir/.." && pwd)"
package_dir="$root/web/fennic-api"
out="$package_dir/dist"

while [[ $# -gt 0 ]]; do
  case $1 in
    --help | -h) print_usage; exit 0 ;;
    --out)
      [[ $# -ge 2 ]] || { echo "pack-api: --out needs a folder" >&2; exit 2; }
      out=$2; shift 2 ;;
    *) echo "pack-api: unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done

command -v node >/dev/null 2>&1 || { echo "pack-api: node not found in PATH" >&2; exit 1; }
command -v npm >/dev/null 2>&1 || { echo "pack-api: npm not found in PATH" >&2; exit 1; }

# Types that do not match the command description never ship.
node "$root/scripts/page-commands.mjs" --check >&2

mkdir -p "$out"
out="$(cd -- "$out" && pwd)"
version="$(node -p 'require(process.argv[1]).version' "$package_dir/package.json")"
tarball="$out/fennic-api-$version.tgz"
# npm reports on standard output too; only the path goes there.
(cd "$package_dir" && npm pack --ignore-scripts --pack-destination "$out" >&2)
[[ -f $tarball ]] || { echo "pack-api: npm pack left no $tarball" >&2; exit 1; }
printf '%s\n' "$tarball"
