#!/usr/bin/env bash
# Installs what building, running and testing Fennic needs on Debian 12:
# Debian's packages through apt-get (only when something is missing) and a
# Node.js runtime of at least 20.9 (the machine's own).
#
# Usage: scripts/install-deps.sh [run]
#   run   only what building and running the program needs (no test tools)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsodium-dev libarchive-dev
  xvfb xauth imagemagick openssl
  librsvg2-bin dpkg-dev desktop-file-utils rpm zip unzip minisign ccache
)
if [[ "${1:-}" != run ]]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    curl lintian osslsigncode
    x11-utils xdotool openbox clang libclang-rt-14-dev
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null 2>&1; then
  echo "installing nodejs and npm from Debian"
  apt-get install -y -qq nodejs npm >/dev/null
fi
version=$(node -p 'process.versions.node')
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=9)?0:1)'; then
  echo "Node.js $version is too old: the demo needs 20.9 or newer" >&2
  exit 1
fi
