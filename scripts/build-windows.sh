#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 into a build folder
# (default: build-windows): installs what is missing, prepares libsodium and
# the WebView2 SDK inside the build folder (once), configures with
# cmake/mingw-w64-x86_64.cmake and builds. Further arguments go to CMake's
# configure step.
#
# Usage: scripts/build-windows.sh [BUILD_DIR] [CMAKE_ARGS...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build-windows"}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

bash "$root/scripts/install-deps-windows.sh"
bash "$root/scripts/windows-deps.sh" "$build"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mapfile -t deps <"$build/deps/cmake-args"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENNIC_BUILD_BENCHMARKS=OFF \
  "${deps[@]}" "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "built $build/fennic.exe"
