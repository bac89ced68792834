#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (coverage, AddressSanitizer, UBSan)
# into build-fuzz/ and runs each for SECONDS (default 60) on a copy of its
# committed seed corpus. A crash stops the run with the fuzzer's report and
# leaves the input as build-fuzz/crash-<target>-*; add it to the target's
# corpus once the fault is fixed, so that it stays a regression case.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(payload local_state bridge_call origin handover manifest minisign version archive_entry)

# FENNIC_FUZZ_BUILD names another clang build folder configured with
# FENNIC_BUILD_FUZZERS=ON (the test script shares its sanitizer build).
build="${FENNIC_FUZZ_BUILD:-$root/build-fuzz}"
if [[ -z "${FENNIC_FUZZ_BUILD:-}" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENNIC_BUILD_FUZZERS=ON \
    -DFENNIC_BUILD_TESTS=OFF -DFENNIC_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}"

for target in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$target"
  work="$build/corpus/$target"
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$seeds/." "$work/"
  echo "fuzz: $target for ${seconds}s"
  log="$build/fuzz-$target.log"
  status=0
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 \
    -artifact_prefix="$build/crash-$target-" "$work" >"$log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done )" "$log" | sed 's/^/  /' || true
  if ((status != 0)); then
    grep -E "ERROR|SUMMARY|Test unit written" "$log" >&2 || tail -20 "$log" >&2
    echo "fuzz: $target failed (status $status); log: $log" >&2
    exit 1
  fi
done
echo "fuzz: no crash"
