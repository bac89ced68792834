#!/usr/bin/env bash
# Builds the Windows program and its tests (scripts/build-windows.sh) and runs
# the tests under Wine through CTest's cross-compiling emulator, in a private
# Wine prefix inside the build folder set to Windows 10, with a persistent
# wineserver for the run and an Xvfb display of its own for whatever opens a
# window or a dialog (scripts/wine-session.sh). Everything started here is
# ended on the way out.
#
# Usage: scripts/test-windows.sh [BUILD_DIR] [CTEST_ARGS...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build-windows"}
shift || true

bash "$root/scripts/build-windows.sh" "$build"
build=$(cd "$build" && pwd)

source "$root/scripts/wine-session.sh"
wine_session_start "$build/wine-prefix" "$build"

# Wine now and then fails to start a program at all (seen: one test of 358
# ending at once with no output); a test that fails is run once more, and
# the first failure stays in the output.
(cd "$build" && ctest --output-on-failure --timeout 300 --repeat until-pass:2 "$@")
