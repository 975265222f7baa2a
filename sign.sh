#!/usr/bin/env bash
# ./sign.sh CERT.pfx [--timestamp URL]
# Signs copies of the DLLs and checkers in dist/ with Authenticode, rebuilds
# both terminal packages and the checkers' zip from the signed files, and
# writes everything with a SHA256SUMS into dist/signed/, laid out like dist/
# (the include file, the sdist and the wheel as they are). dist/ itself stays
# the unsigned, reproducible reference: removing the signature from a signed
# file gives back the file in dist/ byte for byte.
#
# The certificate's password comes from SORVANE_SIGN_PASSWORD (none when unset
# or empty) and is handed to osslsigncode and openssl through a pipe, never on
# a command line or on disk. The signing time is the commit's (or
# SOURCE_DATE_EPOCH), so signing the same commit again gives the same bytes;
# no timestamp server is asked unless --timestamp names one. A certificate not
# valid at the signing time (or, with --timestamp, now) is refused, as Windows
# would refuse its signature. dist/signed/ is replaced only when everything is
# signed.
set -euo pipefail

usage="usage: [SORVANE_SIGN_PASSWORD=...] ./sign.sh CERT.pfx [--timestamp URL]
Signs the DLLs and checkers of dist/ into dist/signed/ with the PKCS#12
certificate CERT.pfx; --timestamp has the signature timestamped by URL."
fail() {
  echo "sign.sh: $*" >&2
  exit 1
}
usage_error() {
  printf 'sign.sh: %s\n%s\n' "$1" "$usage" >&2
  exit 2
}

cert= timestamp=
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) echo "$usage"; exit 0 ;;
    --timestamp)
      [ $# -ge 2 ] || usage_error "--timestamp needs a URL"
      timestamp=$2
      shift 2
      ;;
    -*) usage_error "unknown option $1" ;;
    *)
      [ -z "$cert" ] || usage_error "one certificate only"
      cert=$1
      shift
      ;;
  esac
done
[ -n "$cert" ] || usage_error "name the certificate"
# The certificate as the caller wrote it, from the caller's folder.
[ -f "$cert" ] || fail "there is no certificate file $cert; name a .pfx or .p12 file"
named=$cert
cert=$(realpath -- "$cert")
cd "$(dirname "$0")"

workdir=
trap '[ -z "$workdir" ] || rm -rf "$workdir"' EXIT
# shellcheck source=scripts/tool.sh
. scripts/tool.sh
stops_on_interrupt sign.sh "dist/signed is unchanged"

[ -f dist/SHA256SUMS ] || fail "dist/ is empty; run ./build.sh first"
(cd dist && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1) ||
  fail "dist/ does not match its SHA256SUMS; run ./build.sh again"
command -v osslsigncode >/dev/null || scripts/setup.sh

# -st (the signing time) is accepted by every osslsigncode since 2.1.
when=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
[ -n "$when" ] || fail "this is not a git checkout; set SOURCE_DATE_EPOCH to the signing time"

workdir=$(mktemp -d dist/.signing.XXXXXX)
password=${SORVANE_SIGN_PASSWORD:-}
# The password on a fresh pipe, as a path (printf is the shell's own: no
# process shows it); nothing when there is none.
with_password() {
  if [ -n "$password" ]; then
    "$@" -readpass <(printf '%s' "$password")
  else
    "$@"
  fi
}

# What osslsigncode would only report in OpenSSL's words, said here first.
# Files from older tools are encrypted the legacy way, which OpenSSL 3 opens
# only when asked to.
pkcs12() {
  if [ -n "$password" ]; then
    openssl pkcs12 "$@" -in "$cert" -passin "file:"<(printf '%s' "$password")
  else
    openssl pkcs12 "$@" -in "$cert" -passin pass:
  fi
}
opens() { pkcs12 "$@" -noout 2>&1; }
legacy=()
if ! opened=$(opens) && legacy=(-legacy) && ! opened=$(opens -legacy); then
  if ! grep -q "Mac verify error" <<<"$opened"; then
    fail "$named is not a PKCS#12 (.pfx or .p12) file; export the certificate with its private key as one, e.g. openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.pfx"
  elif [ -z "$password" ]; then
    fail "$named needs a password; set SORVANE_SIGN_PASSWORD to it"
  else
    fail "the password in SORVANE_SIGN_PASSWORD does not open $named; set the right one"
  fi
fi

# Windows accepts a signature only from a certificate valid when it was
# made: at the recorded signing time, or at the timestamp server's time.
validity=$(pkcs12 "${legacy[@]}" -nokeys -clcerts 2>/dev/null | openssl x509 -noout -startdate -enddate) ||
  fail "$named holds no certificate for its key; export the certificate with its private key"
from=$(date -u -d "$(sed -n 's/^notBefore=//p' <<<"$validity")" +%s)
until=$(date -u -d "$(sed -n 's/^notAfter=//p' <<<"$validity")" +%s)
at=$when
[ -z "$timestamp" ] || at=$(date -u +%s)
if [ "$at" -lt "$from" ] || [ "$at" -gt "$until" ]; then
  shown() { date -u -d "@$1" '+%Y-%m-%d %H:%M:%S UTC'; }
  if [ -n "$timestamp" ]; then
    fail "the certificate in $named is valid from $(shown "$from") to $(shown "$until"), not now; sign with a certificate valid today"
  fi
  fail "the certificate in $named is valid from $(shown "$from") to $(shown "$until"), but the signing time is the commit's, $(shown "$at"), and Windows would refuse the signature; sign with --timestamp URL, or set SOURCE_DATE_EPOCH to a time within the certificate's validity"
fi

mkdir -p "$workdir/signed/x64"
stamp=()
[ -z "$timestamp" ] || stamp=(-ts "$timestamp")
for file in Sorvane.dll sorvane-check.exe x64/Sorvane.dll x64/sorvane-check.exe; do
  if ! said=$(with_password osslsigncode sign -pkcs12 "$cert" -h sha256 -n Sorvane -st "$when" \
    "${stamp[@]}" -in "dist/$file" -out "$workdir/signed/$file" 2>&1); then
    if [ -n "$timestamp" ] && grep -qiE "connect|timestamp|tsa|curl|http" <<<"$said"; then
      fail "the timestamp server $timestamp did not answer; check the address and the network, or sign without --timestamp"
    fi
    fail "osslsigncode could not sign dist/$file: $(grep -v '^Failed$' <<<"$said" | tail -n 1)"
  fi
  chmod --reference="dist/$file" "$workdir/signed/$file"
done
chmod --reference=dist/x64 "$workdir/signed" "$workdir/signed/x64"
cp -p dist/Sorvane.mqh dist/sorvane-*.whl dist/sorvane-*.tar.gz "$workdir/signed/"
for zip in dist/Sorvane-*-mt4.zip; do
  scripts/package.sh "$workdir/signed/$(basename "$zip")" MQL4 "$workdir/signed/Sorvane.dll"
done
for zip in dist/Sorvane-*-mt5.zip; do
  scripts/package.sh "$workdir/signed/$(basename "$zip")" MQL5 "$workdir/signed/x64/Sorvane.dll"
done
for zip in dist/Sorvane-*-check.zip; do
  scripts/package.sh "$workdir/signed/$(basename "$zip")" checker "$workdir/signed"
done
scripts/checksums.sh "$workdir/signed"

rm -rf dist/signed
mv "$workdir/signed" dist/signed
echo "signed into dist/signed:"
cat dist/signed/SHA256SUMS
