#!/usr/bin/env bash
# Version A becomes version B on Windows, end to end under Wine. In a fresh
# Wine prefix of its own:
#   - version A is installed silently; its
#     fennic.exe is the update driver (tests/support/win32/update_driver.cpp),
#     which makes a page's check, download and install calls through the
#     real update extension, WinHTTP and ShellExecuteW;
#   - the update tests' HTTPS server (host node, the Windows tests' own
#     certificate authority, trusted through SSL_CERT_FILE) serves a
#     latest.json in the release command's form and version B's installer,
#     signed at test time with minisign; B's fennic.exe is a stand-in with
#     B's version resource that records its arguments;
#   - a tampered installer, one signed with another key, B's installer
#     signed as another version or as another app's file, and one offered
#     over plain http change nothing: once every program A's run started has
#     ended (a wrongly started installer has then done its work), A's files
#     and uninstall entry are A's and B was never started;
#   - the real update installs B with the passive line: A ends with status
#     0, B's files are in A's folder, its version resource and uninstall
#     entry say B, and B was started with A's arguments.
# Prints "N passed, N failed" and the time from the install call to B's
# start, and fails when a check failed.
#
# Usage: scripts/test-windows-update.sh [BUILD_DIR]   (default build-windows;
#        built first with scripts/build-windows.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build-windows"}

bash "$root/scripts/build-windows.sh" "$build" >/dev/null
build=$(cd "$build" && pwd)

declare -A identity
while IFS='=' read -r key value; do identity[$key]=$value; done <"$build/identity.txt"
while IFS='=' read -r key value; do identity[stand_in_$key]=$value; done <"$build/tests/update-stand-in.txt"
name=${identity[product_name]}
identifier=${identity[identifier]}
publisher=${identity[publisher]}
version_a=${identity[version]}
version_b=${identity[stand_in_version]}

work="$build/update-test"
rm -rf "$work"
mkdir -p "$work/served" "$work/keys"

# --- The two versions and their installers ----------------------------------
for v in a b; do mkdir -p "$work/bundle-$v/data"; done
cp "$build/tests/fennic_update_driver.exe" "$work/bundle-a/fennic.exe"
echo "version A" >"$work/bundle-a/data/notes.txt"
cp "$build/tests/fennic_update_stand_in.exe" "$work/bundle-b/fennic.exe"
echo "version B" >"$work/bundle-b/data/notes.txt"
echo "only in B" >"$work/bundle-b/data/new in b.txt"
installer() {
  bash "$root/scripts/windows-installer.sh" --bundle "$work/bundle-$1" --out "$2" --name "$name" \
    --version "$3" --identifier "$identifier" --publisher "$publisher" --ico "$build/fennic.ico" >/dev/null
}
setup_a="$work/${name}_${version_a}_x64-setup.exe"
setup_b_name="${name}_${version_b}_x64-setup.exe"
installer a "$setup_a" "$version_a"
installer b "$work/served/$setup_b_name" "$version_b"

# --- Signatures and manifests, as the release command makes them -----------
for k in release other; do
  minisign -G -W -f -p "$work/keys/$k.pub" -s "$work/keys/$k.key" >/dev/null
done
sign() { minisign -S -s "$work/keys/$1.key" -m "$2" -x "$3" -t "file:$(basename "$2") version:$version_b" >/dev/null; }
sign release "$work/served/$setup_b_name" "$work/served/$setup_b_name.minisig"
sign other "$work/served/$setup_b_name" "$work/served/other-key.minisig"
# B's installer under the release key, but signed as an older version and as
# another app's file: both verify, neither is the update latest.json offers.
sign_as() { minisign -S -s "$work/keys/release.key" -m "$work/served/$setup_b_name" -x "$1" -t "$2" >/dev/null; }
sign_as "$work/served/old-version.minisig" "file:$setup_b_name version:0.0.1"
sign_as "$work/served/other-app.minisig" "file:Other_0.0.1_x64-setup.exe version:0.0.1"
# The same installer with one byte changed, under the release key's signature.
cp "$work/served/$setup_b_name" "$work/served/tampered.exe"
printf '\x00' | dd of="$work/served/tampered.exe" bs=1 seek=4096 conv=notrunc status=none
# manifest FILE INSTALLER SIGNATURE: latest.json's form (scripts/release.sh).
manifest() {
  node - "$work/served" "$@" "$version_b" <<'NODE'
const fs = require('fs');
const path = require('path');
const [dir, file, installer, signature, version] = process.argv.slice(2);
const manifest = {
  version,
  notes: `update test ${version}`,
  pub_date: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z'),
  platforms: {
    'windows-x86_64-nsis': {
      url: `${process.env.BASE_URL}/${encodeURIComponent(installer)}`,
      signature: fs.readFileSync(path.join(dir, signature)).toString('base64'),
    },
  },
};
fs.writeFileSync(path.join(dir, file), JSON.stringify(manifest, null, 2) + '\n');
NODE
}

# --- The server, with the Windows tests' certificate authority -------------
certs="$work/certificates"
bash "$root/tests/support/win32/make_test_certificates.sh" "$certs" >/dev/null
server_pid=""
source "$root/scripts/wine-session.sh"
rm -rf "$work/prefix"
wine_session_start "$work/prefix" "$work"
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap 'stop_server; wine_session_cleanup' EXIT
UPDATE_SERVER_CERT="$certs/server.pem" UPDATE_SERVER_KEY="$certs/server.key" UPDATE_SERVER_ROOT="$work/served" \
  UPDATE_SERVER_LOG="$work/requests.log" UPDATE_SERVER_PORT_FILE="$work/port" \
  UPDATE_SERVER_HTTP_PORT_FILE="$work/plain-port" \
  node "$root/tests/fixtures/update-server/server.js" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
[[ -s $work/port ]] || { echo "the update server did not start: $(cat "$work/server.out")" >&2; exit 1; }
export BASE_URL="https://127.0.0.1:$(cat "$work/port")/files"
manifest latest.json "$setup_b_name" "$setup_b_name.minisig"
manifest tampered.json tampered.exe "$setup_b_name.minisig"
manifest other-key.json "$setup_b_name" other-key.minisig
manifest old-version.json "$setup_b_name" old-version.minisig
manifest other-app.json "$setup_b_name" other-app.minisig
plain_base="http://127.0.0.1:$(cat "$work/plain-port")/files"
BASE_URL=$plain_base manifest plain-http.json "$setup_b_name" "$setup_b_name.minisig"

source "$root/scripts/wine-checks.sh"
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"

# --- Version A, installed silently ------------------------------------------
install_win="$(win cmd /c echo '%LOCALAPPDATA%')\\Programs\\$name"
install_dir=$(unix_path "$install_win")
[[ -n $install_dir ]] || { echo "the prefix's user folders are unknown" >&2; exit 1; }
status=0
timeout 120 "$wine64" "$setup_a" /S </dev/null >/dev/null 2>&1 || status=$?
check "version A installs silently (status $status)" equals "$status" 0
check "version A's fennic.exe is the driver" cmp "$work/bundle-a/fennic.exe" "$install_dir/fennic.exe"
check "the uninstall entry says A" equals "$(reg_value "$uninstall_key" DisplayVersion)" "$version_a"

stand_in_log="$work/stand-in.log"
stand_in_log_win=$(win winepath -w "$stand_in_log")
# run_a MANIFEST ARGS...: starts the installed program A, as a user would,
# against that manifest; its output goes to $work/driver.out. Gives A's
# exit status (124: it hung).
run_a() {
  local manifest=$1 status=0
  shift
  cat >"$work/driver.json" <<JSON
{"identifier": "$identifier", "version": "$version_a", "installMode": "passive",
 "endpoints": ["$BASE_URL/$manifest"], "pubkey": "$(base64 -w0 "$work/keys/release.pub")"}
JSON
  (cd "$install_dir" && FENNIC_UPDATE_DRIVER_CONFIG=$(win winepath -w "$work/driver.json") \
    SSL_CERT_FILE=$(win winepath -w "$certs/ca.pem") FENNIC_STAND_IN_LOG="$stand_in_log_win" \
    timeout 180 "$wine64" "$install_win\\fennic.exe" "$@" </dev/null >"$work/driver.out" 2>/dev/null) || status=$?
  tr -d '\r' <"$work/driver.out" >"$work/driver.txt"
  echo "$status"
}
a_unchanged() {
  cmp "$work/bundle-a/fennic.exe" "$install_dir/fennic.exe" && cmp "$work/bundle-a/data/notes.txt" "$install_dir/data/notes.txt" &&
    [[ ! -e "$install_dir/data/new in b.txt" ]] && equals "$(reg_value "$uninstall_key" DisplayVersion)" "$version_a"
}
printed() { grep -qF -- "$1" "$work/driver.txt" || { echo "  not in the driver's output:"; sed 's/^/  /' "$work/driver.txt"; return 1; }; }

# A ends right after it starts an installer, which then waits for A to be
# gone before it touches a file, and starts B only at its end: what A's run
# did is only known once whatever it started has ended as well.
# started_programs BEFORE: the prefix's processes that were not among
# BEFORE (wine_session_processes' lines, taken before the run) and run a
# program that is not one of Wine's own in C:\windows: an installer, what
# it started, or a process on its way to becoming one (Wine's loader).
started_programs() {
  local pid start program
  while read -r pid start program; do
    grep -q "^$pid $start " <<<"$1" && continue
    [[ ${program,,} == 'c:\windows\'* ]] && continue
    [[ $program == [A-Za-z]:\\* || $program == *.[eE][xX][eE] || $program == /usr/lib/wine/* ]] || continue
    echo "$program (process $pid)"
  done < <(wine_session_processes)
}
# ended BEFORE: waits, at most two minutes, until every program started since
# BEFORE has ended; names those still running when it gives up.
ended() {
  local left
  for _ in $(seq 600); do
    left=$(started_programs "$1")
    [[ -z $left ]] && return 0
    sleep 0.2
  done
  echo "  still running after two minutes:"
  sed 's/^/  /' <<<"$left"
  return 1
}

# --- Refused updates change nothing -----------------------------------------
for case in "tampered:The signature verification failed" \
  "other-key:The signature was created with a different key than the one provided" \
  "old-version:the update's signature is for version \`0.0.1\`, not for the offered \`$version_b\`" \
  "other-app:the update's signature is for the file \`Other_0.0.1_x64-setup.exe\`, not for the downloaded \`$setup_b_name\`" \
  "plain-http:error sending request for url ($plain_base/$setup_b_name): the address does not use https"; do
  manifest_name=${case%%:*}
  before=$(wine_session_processes)
  status=$(run_a "$manifest_name.json" --from-a)
  check "$manifest_name: A ends with status 1 (got $status)" equals "$status" 1
  check "$manifest_name: the download is refused" printed "error: download: ${case#*:}"
  check "$manifest_name: whatever A started has ended" ended "$before"
  check "$manifest_name: A stays installed" a_unchanged
  check "$manifest_name: nothing was started" test ! -e "$stand_in_log"
done

# --- The update ---------------------------------------------------------------
args=(--from-a "two words" 'C:\path with\trailing\')
before=$(wine_session_processes)
status=$(run_a latest.json "${args[@]}")
check "A's process ends with status 0 (got $status)" equals "$status" 0
check "the check found B" printed "\"version\":\"$version_b\""
check "the download's progress reached the page's channel" printed '"event":"Finished"'
check "the installer and what it started have ended" ended "$before"
check "B was started" test -s "$stand_in_log"
expected_args=$(node -e 'process.stdout.write(JSON.stringify(process.argv.slice(1)))' -- "${args[@]}")
check "B was started with A's arguments" \
  equals "$(node -e 'const l = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n");
    process.stdout.write(JSON.stringify(JSON.parse(l[0]).args))' "$stand_in_log" 2>&1)" "$expected_args"
same_as_b() {
  local file ok=0
  while IFS= read -r -d '' file; do
    cmp -s "$work/bundle-b/$file" "$install_dir/$file" || { echo "  not B's: $file"; ok=1; }
  done < <(cd "$work/bundle-b" && find . -type f -print0)
  return $ok
}
check "B's files are in A's folder" same_as_b
version_string() {
  wrestool -x --raw --type=16 --name=1 "$install_dir/fennic.exe" | iconv -f UTF-16LE -t UTF-8 -c |
    tr -s '\000-\037' '\n' | awk -v key="$1" 'previous == key { print; exit } { previous = $0 }'
}
check "the installed fennic.exe's version resource says B" equals "$(version_string ProductVersion)" "$version_b"
check "the uninstall entry says B" equals "$(reg_value "$uninstall_key" DisplayVersion)" "$version_b"
check "the uninstall entry still names A's folder" equals "$(reg_value "$uninstall_key" InstallLocation)" "$install_win"

# Figures: from the driver's install call to B's first line.
install_call_ms=$(sed -n 's/^install-call //p' "$work/driver.txt")
started_ms=$(node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8").split("\n")[0]).ms))' "$stand_in_log" 2>/dev/null || true)
if [[ -n $install_call_ms && -n $started_ms ]]; then
  echo "figure: install call to B's start: $((started_ms - install_call_ms)) ms"
fi
echo "figure: version B's installer: $(stat -c %s "$work/served/$setup_b_name") bytes"

echo "$passed passed, $failed failed"
((failed == 0))
