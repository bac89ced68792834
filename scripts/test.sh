#!/usr/bin/env bash
# Installs what is missing, builds the demo web application and the program,
# and runs every test (unit, integration with a real node, end-to-end in a real
# window under the tests' own Xvfb).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build-demo.sh"
bash "$root/scripts/build.sh" "$root/build-test"

cd "$root/build-test"
# The tests share the loopback port range 5000-5010, so they run one at a time.
ctest --output-on-failure --timeout 300
