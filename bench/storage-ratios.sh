#!/usr/bin/env bash
# The storage write against the bare durable replace of the same bytes, as
# one "ratio" line per store size, from one run of the storage benchmark
# (each of its iterations times the command and the plain write in turns).
# Targets: at most 1.5 with 1,000 keys, at most 2.5 with 10,000.
# Usage: bash bench/storage-ratios.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
"$build/bench/fennic_bench" --benchmark_filter='BM_WriteItemAgainstPlainWrite' --benchmark_format=json |
  python3 -c '
import json, sys
targets = {"1000": 1.5, "10000": 2.5}
for run in json.load(sys.stdin)["benchmarks"]:
    keys = run["name"].split("/")[1]
    target = targets.get(keys)
    print("ratio %6s keys: %.2f (command %.0f us, plain %.0f us median; processor %.0f us against %.0f us)%s" % (
        keys, run["ratio"], run["command_us"], run["plain_us"], run["command_cpu_us"], run["plain_cpu_us"],
        "" if target is None else ", target <= %.1f: %s" % (target, "met" if run["ratio"] <= target else "NOT MET")))
'
