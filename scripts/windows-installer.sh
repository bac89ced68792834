#!/usr/bin/env bash
# Builds the Windows installer (packaging/windows/installer.nsi, with
# Debian's makensis) from a staged Windows bundle folder: fennic.exe,
# WebView2Loader.dll, runtime/node/node.exe, .next/standalone/... Everything
# in the folder is installed, keeping its layout; the installer lists what it
# writes, and its uninstaller removes that and nothing else.
#
# Usage: scripts/windows-installer.sh --bundle DIR --out FILE.exe --name NAME
#          --version V --identifier ID --publisher P --ico FILE.ico
#          [--authenticode-cert CERT.pem --authenticode-key KEY.pem
#           [--timestamp-url URL]] [--wait-limit-ms MS]
#   --authenticode-cert/-key  sign the uninstaller and the installer
#                             (Authenticode, with osslsigncode); both or neither
#   --timestamp-url           an RFC 3161 time-stamp authority that
#                             countersigns both signatures (they then outlive
#                             the certificate)
#   --wait-limit-ms           how long the installer waits for the running
#                             program to end (default 30000; tests shorten it)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/usage.sh"
usage_if_asked "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  echo "usage: $0 --bundle DIR --out FILE.exe --name NAME --version V --identifier ID --publisher P --ico FILE.ico [--authenticode-cert CERT.pem --authenticode-key KEY.pem [--timestamp-url URL]] [--wait-limit-ms MS]" >&2
  exit 2
}
bundle="" out="" name="" version="" identifier="" publisher="" ico="" cert="" cert_key="" timestamp_url="" wait_limit=""
while (($#)); do
  (($# >= 2)) || usage
  case $1 in
    --bundle) bundle=$2 ;;
    --out) out=$2 ;;
    --name) name=$2 ;;
    --version) version=$2 ;;
    --identifier) identifier=$2 ;;
    --publisher) publisher=$2 ;;
    --ico) ico=$2 ;;
    --authenticode-cert) cert=$2 ;;
    --authenticode-key) cert_key=$2 ;;
    --timestamp-url) timestamp_url=$2 ;;
    --wait-limit-ms) wait_limit=$2 ;;
    *) usage ;;
  esac
  shift 2
done
for value in "$bundle" "$out" "$name" "$version" "$identifier" "$publisher" "$ico"; do
  [[ -n $value ]] || usage
done
[[ -f $bundle/fennic.exe ]] || { echo "$bundle holds no fennic.exe" >&2; exit 1; }
[[ -f $ico ]] || { echo "no icon file $ico" >&2; exit 1; }
[[ (-n $cert && -n $cert_key) || (-z $cert && -z $cert_key) ]] || { echo "--authenticode-cert and --authenticode-key go together" >&2; exit 1; }
[[ -z $timestamp_url || -n $cert ]] || { echo "--timestamp-url needs --authenticode-cert and --authenticode-key" >&2; exit 1; }
[[ -z $timestamp_url || $timestamp_url =~ ^https?://[^\"\$\`]+$ ]] || { echo "--timestamp-url takes a plain http:// or https:// URL" >&2; exit 1; }
[[ -z $wait_limit || $wait_limit =~ ^[0-9]+$ ]] || { echo "--wait-limit-ms takes a number of milliseconds" >&2; exit 1; }
# The names end up in paths, registry keys and script text.
[[ $name =~ ^[A-Za-z0-9][A-Za-z0-9\ ._-]*$ ]] || { echo "the name '$name' is not a plain folder name" >&2; exit 1; }
[[ $identifier =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]] || { echo "the identifier '$identifier' is not plain" >&2; exit 1; }
[[ $publisher != *'"'* && $publisher != *'$'* ]] || { echo "the publisher may not hold \" or \$" >&2; exit 1; }
# Windows keeps a version as four numbers; a pre-release suffix stays in the
# text only.
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)([-+][0-9A-Za-z.+-]*)?$ ]] ||
  { echo "the version '$version' is not major.minor.patch[-pre]" >&2; exit 1; }
quad="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.0"

bundle=$(cd "$bundle" && pwd)
ico=$(cd "$(dirname "$ico")" && pwd)/$(basename "$ico")
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the installer writes, entry by entry: each folder first (a parent
# before its children), then each file from its folder. The installer records
# each one as it writes it (BundleFolder and BundleFile in
# packaging/windows/installer.nsi), so that its uninstaller removes exactly
# what was installed and nothing else.
for reserved in uninstall.exe installed-files.txt installed-files.previous; do
  [[ ! -e $bundle/$reserved ]] || { echo "the bundle may not hold $reserved: the installer writes it" >&2; exit 1; }
done
others=$(cd "$bundle" && find . -mindepth 1 ! -type f ! -type d -print -quit)
[[ -z $others ]] || { echo "the bundle entry '${others#./}' is neither a file nor a folder" >&2; exit 1; }
# Sets $windows_name: the entry's relative path with Windows separators.
windows_name() {
  case $1 in
    *'"'* | *'$'* | *'`'* | *'*'* | *'?'* | *'\'* | *:*)
      echo "the bundle entry '$1' cannot be named in the installer" >&2
      exit 1
      ;;
  esac
  windows_name=${1//\//\\}
}
{
  echo '!macro InstallBundleFiles'
  while IFS= read -r -d '' entry; do
    windows_name "${entry#./}"
    echo "  !insertmacro BundleFolder \"$windows_name\""
  done < <(cd "$bundle" && find . -mindepth 1 -type d -print0 | LC_ALL=C sort -z)
  current=""
  while IFS= read -r -d '' entry; do
    entry=${entry#./}
    folder=.
    [[ $entry != */* ]] || folder=${entry%/*}
    if [[ $folder != "$current" ]]; then
      if [[ $folder == . ]]; then
        echo '  SetOutPath "$INSTDIR"'
      else
        windows_name "$folder"
        echo "  SetOutPath \"\$INSTDIR\\$windows_name\""
      fi
      current=$folder
    fi
    windows_name "$entry"
    echo "  !insertmacro BundleFile \"$windows_name\" \"$bundle/$entry\""
  done < <(cd "$bundle" && find . -mindepth 1 -type f -print0 | LC_ALL=C sort -z)
  echo '!macroend'
} >"$work/bundle.nsh"

defines=()
[[ -z $wait_limit ]] || defines+=("-DWAIT_LIMIT_MS=$wait_limit")
# Authenticode: makensis runs the signing command on the uninstaller before
# it packs it and on the installer once it is written.
if [[ -n $cert ]]; then
  [[ -f $cert && -f $cert_key ]] || { echo "no certificate $cert or key $cert_key" >&2; exit 1; }
  cp "$cert" "$work/cert.pem"
  cp "$cert_key" "$work/key.pem"
  cat >"$work/sign.sh" <<SIGN
set -e
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n "$name" ${timestamp_url:+-ts "$timestamp_url"} -in "\$1" -out "\$1.signed" >/dev/null
mv -f "\$1.signed" "\$1"
SIGN
  defines+=("-DSIGN_COMMAND=bash $work/sign.sh")
fi

# Warnings are errors: each one so far has meant a mistake in the script.
makensis -V2 -WX -INPUTCHARSET UTF8 \
  "-DNAME=$name" "-DVERSION=$version" "-DVERSION_QUAD=$quad" "-DIDENTIFIER=$identifier" \
  "-DPUBLISHER=$publisher" "-DICON=$ico" "-DBUNDLE=$bundle" "-DBUNDLE_FILES=$work/bundle.nsh" \
  "-DOUTFILE=$out" "${defines[@]}" "$root/packaging/windows/installer.nsi"
echo "built $out"
