#!/usr/bin/env bash
# Installs what the Windows cross build and its tests under Wine need on
# Debian 12, on top of what scripts/install-deps.sh installs: the MinGW-w64
# cross compilers, Wine, GoogleTest's sources, what unpacks and configures
# Debian's libsodium source package (it comes without a configure script:
# autoconf, automake and libtool make one) and the zlib and libarchive source
# packages (built with CMake), what makes the program's icon and its installer
# (librsvg2-bin and icoutils turn the svg into an .ico and read a program's
# resources back; nsis builds the installer; osslsigncode signs and verifies
# Authenticode signatures), and checks that the .NET SDK is
# there to restore the WebView2 SDK package (npm, which fetches node.exe, comes
# with the machine's Node.js). Only what is missing is
# installed; the Linux build needs none of it.
#
# Usage: scripts/install-deps-windows.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"

packages=(
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  cmake make nlohmann-json3-dev googletest dpkg-dev autoconf automake libtool
  xvfb xauth openssl
  librsvg2-bin icoutils nsis osslsigncode
)

# apt-get source needs source entries; Debian 12 ships only binary ones.
have_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}
updated=0
if ! have_deb_src; then
  echo "adding Debian's source package entries"
  cat > /etc/apt/sources.list.d/fennic-deb-src.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  ((updated)) || apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v dotnet >/dev/null 2>&1; then
  echo "the .NET SDK (dotnet) is missing: it restores the WebView2 SDK package" >&2
  exit 1
fi
