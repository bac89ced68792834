#!/usr/bin/env bash
# Releases the repository's test app (tests/fixtures/apps/notes) the way a
# user releases an app of their own: a copy in WORKDIR/notes, outside the
# checkout, that already has a node_modules of its own, released with
# scripts/release.sh --app. Then checks that the release left the Fennic
# checkout as it was (what git status --ignored shows) and the app's folder
# too, node_modules included, but for the .fennic/
# folder it writes its build trees and its output to. The release checks
# (tests/release, FENNIC_TEST_APP_RELEASE_DIR) read the release folder it
# prints last: WORKDIR/notes/.fennic/dist/VERSION.
#
# Usage: tests/release/release-test-app.sh WORKDIR [RELEASE_ARGS...]
#   RELEASE_ARGS go to scripts/release.sh after --app and --platforms linux
#   (e.g. --jobs 2).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/lib/usage.sh"
usage_if_asked "$@"

die() { echo "release-test-app: $*" >&2; exit 1; }
(($# >= 1)) || die "usage: $0 WORKDIR [RELEASE_ARGS...]"
mkdir -p "$1"
work=$(cd "$1" && pwd)
shift
case "$work/" in
  "$root"/*) die "WORKDIR $work is inside the checkout; the point is an app outside it" ;;
esac

app="$work/notes"
rm -rf "$app"
cp -a "$root/tests/fixtures/apps/notes" "$app"
# What an app's developer has in their folder: dependencies installed by
# hand, which a release must neither use nor touch.
mkdir -p "$app/node_modules/left-alone"
printf 'installed by the app developer\n' >"$app/node_modules/.marker"
printf '{"name": "left-alone", "version": "1.0.0"}\n' >"$app/node_modules/left-alone/package.json"

# Every file and link of the app's folder but .fennic/, with its content.
app_state() {
  (cd "$app" && find . -path ./.fennic -prune -o \( -type f -o -type l \) -print0 | LC_ALL=C sort -z |
    xargs -0 sha256sum; find . -path ./.fennic -prune -o -type d -print | LC_ALL=C sort)
}
checkout_state() { git -C "$root" status --ignored --porcelain; }

app_before=$(app_state)
checkout_before=$(checkout_state)

bash "$root/scripts/release.sh" --app "$app" --platforms linux "$@"

status=0
if [[ $(checkout_state) != "$checkout_before" ]]; then
  echo "release-test-app: the release changed what git sees in the checkout:" >&2
  diff <(printf '%s\n' "$checkout_before") <(checkout_state) >&2 || true
  status=1
fi
if [[ $(app_state) != "$app_before" ]]; then
  echo "release-test-app: the release changed the app's folder outside .fennic/:" >&2
  diff <(printf '%s\n' "$app_before") <(app_state) >&2 || true
  status=1
fi
((status == 0)) || exit "$status"

version=$(node -p 'require(process.argv[1]).version' "$app/fennic.json")
release="$app/.fennic/dist/$version"
[[ -f $release/latest.json ]] || die "no release in $release"
echo "$release"
