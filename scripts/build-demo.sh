#!/usr/bin/env bash
# Builds the Fennic demo web application (web/demo) as a Next.js standalone
# server: installs dependencies from the lockfile when needed, runs
# `next build`, then copies the static assets and public/ into the
# standalone tree so that .next/standalone is self-contained.
#
# Usage: scripts/build-demo.sh        (from any directory)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"

script_dir="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)"
repo_root="$(cd -- "$script_dir/.." && pwd)"
demo_dir="$repo_root/web/demo"

export NEXT_TELEMETRY_DISABLED=1

command -v node >/dev/null 2>&1 || { echo "build-demo: node not found in PATH" >&2; exit 1; }
command -v npm >/dev/null 2>&1 || { echo "build-demo: npm not found in PATH" >&2; exit 1; }

cd "$demo_dir"

# The demo takes the page API the way any app does: the package's tarball
# beside its package.json (scripts/pack-api.sh), packed anew from this
# checkout at every build. Its lockfile entry records no integrity, since the
# tarball changes with the checkout; one that does would make npm install a
# cached older copy (or refuse the new one).
echo "build-demo: packing the page API"
tarball="$(bash "$repo_root/scripts/pack-api.sh" --out "$demo_dir")"
if node -e 'process.exit(require("./package-lock.json").packages["node_modules/fennic-api"]?.integrity ? 0 : 1)'; then
    echo "build-demo: package-lock.json records an integrity for fennic-api; remove it (the tarball is packed at each build)" >&2
    exit 1
fi

# Reinstall only when node_modules does not match the lockfile and the page
# API's tarball. The stamp is a checksum of those files taken after a
# successful `npm ci`.
stamp_file="node_modules/.fennic-lock-stamp"
lock_sum="$(cat package-lock.json "$tarball" | sha256sum | cut -d' ' -f1)"
if [[ -f "$stamp_file" && "$(cat "$stamp_file")" == "$lock_sum" && -d node_modules/next ]]; then
    echo "build-demo: node_modules is up to date with package-lock.json"
else
    echo "build-demo: npm ci"
    npm ci --no-audit --no-fund
    printf '%s\n' "$lock_sum" > "$stamp_file"
fi

echo "build-demo: next build"
npx --no-install next build

standalone="$demo_dir/.next/standalone"
if [[ ! -f "$standalone/server.js" ]]; then
    echo "build-demo: $standalone/server.js was not produced" >&2
    exit 1
fi

# next build does not put the client assets or public/ into the standalone
# tree; the server expects them beside server.js.
rm -rf "$standalone/.next/static" "$standalone/public"
cp -a "$demo_dir/.next/static" "$standalone/.next/static"
if [[ -d "$demo_dir/public" ]]; then
    cp -a "$demo_dir/public" "$standalone/public"
fi

echo "build-demo: standalone output is in $standalone"
echo "build-demo: start it with: cd '$standalone' && PORT=3000 HOSTNAME=127.0.0.1 node server.js"
