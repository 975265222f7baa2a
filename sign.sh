#!/usr/bin/env bash
# ./sign.sh CERT.pfx [--timestamp URL]
# Signs copies of the DLLs and checkers in dist/ with Authenticode, rebuilds
# both terminal packages from the signed files, and writes everything with a
# SHA256SUMS into dist/signed/, laid out like dist/. dist/ itself stays the
# unsigned, reproducible reference: removing the signature from a signed file
# gives back the file in dist/ byte for byte.
#
# The certificate's password comes from SORVANE_SIGN_PASSWORD (empty when
# unset) and is handed to osslsigncode in a private file, never on a command
# line. The signing time is the commit's (or SOURCE_DATE_EPOCH), so signing
# the same commit again gives the same bytes; no timestamp server is asked
# unless --timestamp names one.
set -euo pipefail
cd "$(dirname "$0")"

usage() { echo "usage: ./sign.sh CERT.pfx [--timestamp URL]" >&2; exit 2; }
[ $# -ge 1 ] || usage
cert=$(realpath "$1")
shift
timestamp=()
while [ $# -gt 0 ]; do
  case "$1" in
    --timestamp) [ $# -ge 2 ] || usage; timestamp=(-ts "$2"); shift 2 ;;
    *) usage ;;
  esac
done
[ -f "$cert" ] || { echo "sign.sh: no certificate file $cert" >&2; exit 2; }
[ -f dist/SHA256SUMS ] || { echo "sign.sh: run ./build.sh first; dist/ is empty" >&2; exit 2; }
(cd dist && sha256sum --quiet -c SHA256SUMS) ||
  { echo "sign.sh: dist/ does not match its SHA256SUMS" >&2; exit 2; }
command -v osslsigncode >/dev/null || scripts/setup.sh

# -st (the signing time) is accepted by every osslsigncode since 2.1.
when=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
[ -n "$when" ] || { echo "sign.sh: not a git checkout; set SOURCE_DATE_EPOCH" >&2; exit 2; }

secret=$(umask 077 && mktemp)
trap 'rm -f "$secret"' EXIT
printf '%s' "${SORVANE_SIGN_PASSWORD-}" >"$secret"

rm -rf dist/signed
mkdir -p dist/signed/x64
for file in Sorvane.dll sorvane-check.exe x64/Sorvane.dll x64/sorvane-check.exe; do
  osslsigncode sign -pkcs12 "$cert" -readpass "$secret" -h sha256 -n Sorvane -st "$when" \
    "${timestamp[@]}" -in "dist/$file" -out "dist/signed/$file" >/dev/null
done
cp dist/Sorvane.mqh dist/signed/
for zip in dist/Sorvane-*-mt4.zip; do
  scripts/package.sh "dist/signed/$(basename "$zip")" MQL4 dist/signed/Sorvane.dll dist/Sorvane.mqh
done
for zip in dist/Sorvane-*-mt5.zip; do
  scripts/package.sh "dist/signed/$(basename "$zip")" MQL5 dist/signed/x64/Sorvane.dll \
    dist/Sorvane.mqh
done
scripts/checksums.sh dist/signed
echo "signed into dist/signed:"
cat dist/signed/SHA256SUMS
