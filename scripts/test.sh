#!/usr/bin/env bash
# Installs what is missing, builds the demo web application, makes the release
# of the demo once (scripts/release.sh with a throwaway key, into
# build-release/dist) and of the repository's test app (tests/fixtures/apps/notes,
# released from a temporary folder outside the checkout, for Linux), builds
# the program and runs every test (unit,
# integration with a real node, end-to-end in a real window under the tests'
# own Xvfb, and the checks of that release); then the unit and integration tests again
# under AddressSanitizer and UBSan, and each fuzz target briefly on its seeds;
# last the Windows program's tests, cross-built with MinGW-w64, under Wine,
# and its installer's (install, resources, uninstall) under Wine too.
#
# Usage: scripts/test.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/install-deps.sh"

# Each stage's wall time, printed at the end for the suite's figures.
stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "stage time: $name $((SECONDS - start)) s"
}

# One compiler cache for every build below: the release's programs and the
# test builds share their objects (same flags), wherever their build folder.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The release, once per run; it builds the demo web application the other
# tests use too. The Windows libraries are prepared in the Windows
# test build's folder first, where the release takes them from and the Windows
# tests at the end find them again. Its download URLs point at the release
# checks' local HTTPS server.
bash "$root/scripts/install-deps-windows.sh"
bash "$root/scripts/windows-deps.sh" "$root/build-windows"
release_out="$root/build-release/dist"
# A throwaway Authenticode certificate signs the Windows files; the release
# checks find it beside the release folder.
mkdir -p "$release_out"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Fennic test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$release_out/authenticode-key.pem" -out "$release_out/authenticode-cert.pem" 2>/dev/null
# A throwaway time-stamp authority countersigns those signatures
# (tests/fixtures/timestamp-authority); its certificate is left beside the
# other. It listens on a port the system picks, so it collides with no test's.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Fennic test time-stamping" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,timeStamping" \
  -keyout "$release_out/timestamp-key.pem" -out "$release_out/timestamp-cert.pem" 2>/dev/null
tsa_port="$release_out/timestamp-port"
rm -f "$tsa_port" "$tsa_port.log"
node "$root/tests/fixtures/timestamp-authority/server.js" --cert "$release_out/timestamp-cert.pem" \
  --key "$release_out/timestamp-key.pem" --port-file "$tsa_port" &
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null || true' EXIT
until [[ -s $tsa_port ]]; do
  kill -0 "$tsa_pid" 2>/dev/null || { echo "the local time-stamp authority did not start" >&2; exit 1; }
  sleep 0.1
done
stage release bash "$root/scripts/release.sh" --out "$release_out" --base-url "https://127.0.0.1:5443/files" \
  --authenticode-cert "$release_out/authenticode-cert.pem" --authenticode-key "$release_out/authenticode-key.pem" \
  --timestamp-url "http://127.0.0.1:$(cat "$tsa_port")"
kill "$tsa_pid"
wait "$tsa_pid" || true
trap - EXIT
version=$(node -p 'require(process.argv[1]).version' "$root/web/demo/fennic.json")
# The repository's test app, released as a user releases an app of their
# own: from a folder outside the checkout, for Linux only; the run checks
# that the checkout and the app's folder are as they were, the release
# checks start its programs beside the demo's. The same folder each run, so
# that the compiler cache finds the objects of its build again.
test_app_work="${TMPDIR:-/tmp}/fennic-test-app"
stage release-test-app bash "$root/tests/release/release-test-app.sh" "$test_app_work"
test_app_release="$test_app_work/notes/.fennic/dist/$(node -p 'require(process.argv[1]).version' \
  "$root/tests/fixtures/apps/notes/fennic.json")"

# The Windows stages share nothing with the Linux ones (their own build
# folder, Wine prefix and display; every Linux test has a network namespace
# of its own), so they run beside them; their output follows at the end.
windows_log="$root/build-windows/stages.log"
export -f stage
export root
# In a session of its own, so that a failed Linux stage ends the whole group.
setsid bash -c '
  set -e
  stage windows-tests bash "$root/scripts/test-windows.sh" "$root/build-windows"
  stage windows-installer bash "$root/scripts/test-installer.sh" "$root/build-windows"
  stage windows-update bash "$root/scripts/test-windows-update.sh" "$root/build-windows"
' >"$windows_log" 2>&1 &
windows_stages=$!
trap 'kill -- -$windows_stages 2>/dev/null || true' EXIT

stage linux-build bash "$root/scripts/build.sh" "$root/build-test" "${launcher[@]}" \
  -DFENNIC_RELEASE_DIR="$release_out/$version" -DFENNIC_RELEASE_PORT=5443 \
  -DFENNIC_TEST_APP_RELEASE_DIR="$test_app_release"

# The page API package's own tools (its pinned type checker), which its
# type test runs.
(cd "$root/web/fennic-api" && npm ci --no-audit --no-fund >/dev/null)

# Each test has a network namespace and a temporary folder of its own
# (tests/support/linux/own_network.sh), so they run on every core.
stage linux-tests bash -c "cd '$root/build-test' && ctest --output-on-failure --timeout 300 -j$(nproc)"
rm -rf "$test_app_work"

# One clang build serves both: the fuzz targets need clang, and their build
# has AddressSanitizer and UBSan on for everything.
stage sanitizer-build bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DFENNIC_BUILD_FUZZERS=ON -DFENNIC_BUILD_BENCHMARKS=OFF
# The sanitizer run leaves out the tests that drive a real window or dialog
# (label "window", see tests/CMakeLists.txt).
stage sanitizer-tests bash -c "cd '$root/build-asan' && ctest --output-on-failure --timeout 300 -LE window -j$(nproc)"

stage fuzz env FENNIC_FUZZ_BUILD="$root/build-asan" bash "$root/scripts/fuzz.sh" 5

windows_status=0
wait "$windows_stages" || windows_status=$?
trap - EXIT
echo "==== the Windows stages (run beside the Linux ones) ===="
cat "$windows_log"
exit "$windows_status"
