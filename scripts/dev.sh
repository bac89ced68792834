#!/usr/bin/env bash
# The dev loop: runs the app's `next dev` on fennic.json's developmentAddress
# and opens the program's window on it, with the page bridge, hot reload and
# the web inspector (right-click "Inspect Element", or F12).
#
# Usage: scripts/dev.sh [--app DIR] [--jobs N]
#   --app   the Next.js project with its fennic.json (default: web/demo); its
#           dependencies must be installed (node_modules/.bin/next)
#   --jobs  parallel jobs of the program's build (default: all cores)
#
# The development program is built once per app, into DIR/.fennic/dev-build
# (later runs only rebuild what changed); its build log is
# DIR/.fennic/dev-build.log. The dev server's output goes to the terminal.
# Ctrl+C ends the dev server and the window together; closing the window
# ends the dev server too.
set -Euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

say() { echo "dev: $*" >&2; }
die() { say "$*"; exit 1; }
usage() { sed -n '2,/^set -Euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; }

app="$root/web/demo"
jobs=$(nproc)
while (($#)); do
  case "$1" in
    --app) app=${2:?--app needs a folder}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done
[[ $jobs =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a positive number, not $jobs"
[[ -d $app ]] || die "$app is not a folder"
app=$(cd "$app" && pwd)
[[ -f $app/fennic.json ]] || die "$app has no fennic.json, which gives the app's name, identifier and development address"
command -v node >/dev/null || die "node is not on PATH"
command -v cmake >/dev/null || die "cmake is not on PATH (scripts/install-deps.sh installs what the build needs)"
next="$app/node_modules/.bin/next"
[[ -x $next ]] || die "$app has no node_modules/.bin/next: install the app's dependencies first (npm ci, or its lockfile's tool)"

# The address, and the host and port that next dev is told, from fennic.json.
# Only this machine's own http addresses: the bridge admits no other caller.
read -r address host port < <(node -e '
  const config = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const text = config.developmentAddress ?? "http://localhost:5001/";
  let url;
  try { url = new URL(text); } catch { console.log("- - -"); process.exit(); }
  const loopback = ["localhost", "127.0.0.1"].includes(url.hostname);
  const ok = url.protocol === "http:" && loopback && url.pathname === "/" && !url.search && !url.username;
  console.log(ok ? [url.href, url.hostname, url.port || "80"].join(" ") : "- - -");
' "$app/fennic.json") || die "cannot read $app/fennic.json"
[[ $address != - ]] || die "fennic.json: developmentAddress must be http://localhost:PORT/ or http://127.0.0.1:PORT/"

# Whether anything answers HTTP at the address.
answers() {
  node -e '
    const request = require("http").get(process.argv[1], (response) => { response.resume(); process.exit(0); });
    request.on("error", () => process.exit(1));
    request.setTimeout(5000, () => process.exit(1));
  ' "$address"
}
# A window on someone else's server would hand them the bridge.
if answers; then die "something already answers at $address; stop it first"; fi

# Each of the two lives in a process group of its own (its id is its
# leader's), so that ending one ends everything it started.
dev_group="" window_group=""
end_group() {
  local group=$1
  [[ -n $group ]] || return 0
  kill -TERM -- "-$group" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 -- "-$group" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
}
cleanup() {
  trap - EXIT INT TERM HUP
  end_group "$window_group"
  end_group "$dev_group"
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

say "next dev on $address"
(cd "$app" && NEXT_TELEMETRY_DISABLED=1 exec setsid "$next" dev --hostname "$host" --port "$port" </dev/null) &
dev_group=$!

# The build overlaps the dev server's start.
build="$app/.fennic/dev-build"
log="$app/.fennic/dev-build.log"
mkdir -p "$app/.fennic"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
say "building the development program into $build (log: $log)"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENNIC_APP_DIR="$app" \
         -DFENNIC_DEVELOPMENT=ON -DFENNIC_BUILD_TESTS=OFF -DFENNIC_BUILD_BENCHMARKS=OFF "${launcher[@]}" &&
       cmake --build "$build" --target fennic -j "$jobs"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  die "the build failed; its log is $log"
fi

until answers; do
  kill -0 "$dev_group" 2>/dev/null || die "next dev ended before it answered at $address"
  sleep 0.5
done

say "opening the window on $address"
setsid "$build/fennic" </dev/null &
window_group=$!

# Whichever ends first ends the other.
wait -n "$window_group" "$dev_group"
if kill -0 "$window_group" 2>/dev/null; then
  say "next dev has ended; closing the window"
else
  say "the window has closed; stopping next dev"
fi
exit 0
