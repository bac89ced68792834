# Sourced by the benchmarks that drive the real program in a real window
# (auto-save-page.sh, bridge-roundtrip.sh, concurrent-storage-writes.sh):
# stages a bundle of the build's program, its modules and the machine's node
# with the fixture server as the embedded server, in a temporary folder, and
# starts a private Xvfb. Expects root, build and bench_name to be set; sets
# node_bin, work, bundle and display_number; removes both on exit.
exe="$build/fennic"
[[ -x "$exe" ]] || { echo "$bench_name: $exe not found; build first" >&2; exit 1; }
node_bin=$(readlink -f "$(command -v node)")

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

bundle="$work/bundle"
mkdir -p "$bundle/runtime/node" "$bundle/.next/standalone/.next/static" "$work/tmp"
cp "$exe" "$bundle/fennic"
cp "$build/fennic-app.so" "$build/fennic-webkit.so" "$bundle/"  # the modules beside it
[[ ! -d "$build/fennic-web-process" ]] || cp -r "$build/fennic-web-process" "$bundle/"  # and the web processes' extension
ln -s "$node_bin" "$bundle/runtime/node/node"
cp "$root/tests/fixtures/server/server.js" "$bundle/.next/standalone/server.js"

exec 3<> <(:)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1200x24 >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <&3
exec 3<&-
