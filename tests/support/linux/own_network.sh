#!/bin/sh
# Runs one test program in a network namespace of its own, with a loopback
# and a temporary folder nobody else uses, so that tests which bind the
# port range 5000-5010 or the single-instance socket can run side by side.
# Without the right to make a namespace (not root) the program runs as it is,
# and the suite must then run one test at a time.
if unshare -n true 2>/dev/null; then
  exec unshare -n -- sh -c '
    ip link set lo up || exit 1
    own=$(mktemp -d) && chmod 1777 "$own" || exit 1
    TMPDIR=$own "$@"
    status=$?
    rm -rf "$own"
    exit $status' own-network "$@"
fi
exec "$@"
