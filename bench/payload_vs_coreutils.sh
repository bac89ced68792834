#!/bin/sh
# decode_payload next to GNU coreutils' `base64 -d` on the same 100 MB of
# base64 text, in one run. Builds the benchmark in build-bench/ unless
# FENNIC_BENCH points at a built fennic_bench.
#   sh bench/payload_vs_coreutils.sh
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${FENNIC_BENCH:-}
if [ -z "$bench" ]; then
    cmake -S "$here" -B "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DFENNIC_BUILD_TESTS=OFF >/dev/null
    cmake --build "$here/build-bench" --target fennic_bench -j"$(nproc)" >/dev/null
    bench=$here/build-bench/bench/fennic_bench
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/fennic-payload-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# 75,000,000 random bytes are 100,000,000 base64 symbols on one line.
head -c 75000000 /dev/urandom | base64 -w 0 > "$work/body.b64"
size=$(wc -c < "$work/body.b64")

echo "== decode_payload ($size bytes of base64)"
FENNIC_PAYLOAD_FILE="$work/body.b64" "$bench" --benchmark_filter='BM_DecodePayload100MB' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "== base64 -d of GNU coreutils ($(base64 --version | head -n 1)), same file, best of 5"
best=""
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    base64 -d < "$work/body.b64" > /dev/null
    end=$(date +%s%N)
    ns=$((end - start))
    if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
    echo "run $run: $((ns / 1000000)) ms"
done
echo "best: $((best / 1000000)) ms, $((size * 1000 / best)) MB/s of input"
