#!/usr/bin/env bash
# The release as a publisher makes it: ./build.sh with a label of their own
# (both DLLs and both packages carry it), a bad label (a clear stop, and the
# next plain build works), and ./sign.sh with a throwaway certificate (the
# files verify offline, strip back to dist/ byte for byte, and sign the same
# way twice). Leaves dist/ as a plain ./build.sh makes it.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $name"; failed=$((failed + 1)); fi
}

# The label in a DLL's bytes, and in the DLL inside a package.
has_label() { grep -qaF "$2" "$1"; }
package_has_label() { unzip -p "$1" "$2/Libraries/Sorvane.dll" | grep -qaF "$3"; }
both_carry() {
  has_label dist/Sorvane.dll "$1" && has_label dist/x64/Sorvane.dll "$1" &&
    package_has_label dist/Sorvane-*-mt4.zip MQL4 "$1" &&
    package_has_label dist/Sorvane-*-mt5.zip MQL5 "$1"
}

SORVANE_LABEL=signals.example.com ./build.sh >"$work/custom.log" 2>&1 ||
  { cat "$work/custom.log"; exit 1; }
check "a custom label reaches both DLLs and both packages" both_carry signals.example.com
check "the checker reads the custom label from the DLL" \
  grep -qx 'dist/sorvane-check.exe --label: signals.example.com' "$work/custom.log"

if SORVANE_LABEL='bad label' ./build.sh >"$work/bad.log" 2>&1; then
  check "a bad label stops ./build.sh" false
else
  check "a bad label stops ./build.sh with its message" \
    grep -qF 'SORVANE_LABEL "bad label" is not a domain name' "$work/bad.log"
fi

./build.sh >"$work/plain.log" 2>&1 || { cat "$work/plain.log"; exit 1; }
check "the next plain build has the default label again" both_carry sorvane.example
check "and no trace of the custom one" bash -c '! grep -qaF signals.example.com dist/Sorvane.dll'

# Signing with a throwaway code-signing certificate made here.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -days 2 -subj "/CN=Sorvane test signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
  -passout pass:test-password
export SORVANE_SIGN_PASSWORD=test-password
./sign.sh "$work/cert.pfx" >/dev/null
cp -r dist/signed "$work/first"
./sign.sh "$work/cert.pfx" >/dev/null
check "signing the same commit twice gives the same bytes" diff -r "$work/first" dist/signed
check "dist/signed/SHA256SUMS holds" bash -c 'cd dist/signed && sha256sum --quiet -c SHA256SUMS'
for file in Sorvane.dll sorvane-check.exe x64/Sorvane.dll x64/sorvane-check.exe; do
  check "$file verifies offline" osslsigncode verify -in "dist/signed/$file" \
    -CAfile "$work/cert.pem" >/dev/null 2>&1
  osslsigncode remove-signature -in "dist/signed/$file" -out "$work/stripped" >/dev/null
  check "$file strips back to dist/$file" cmp -s "$work/stripped" "dist/$file"
  rm -f "$work/stripped"
  check "$file differs from the unsigned one" bash -c "! cmp -s dist/signed/$file dist/$file"
done
check "the signed mt4 package holds the signed DLL" \
  bash -c 'unzip -p dist/signed/Sorvane-*-mt4.zip MQL4/Libraries/Sorvane.dll | cmp -s - dist/signed/Sorvane.dll'
check "the signed mt5 package holds the signed x64 DLL" \
  bash -c 'unzip -p dist/signed/Sorvane-*-mt5.zip MQL5/Libraries/Sorvane.dll | cmp -s - dist/signed/x64/Sorvane.dll'
SORVANE_SIGN_PASSWORD=wrong ./sign.sh "$work/cert.pfx" >/dev/null 2>&1 &&
  check "a wrong password fails" false || check "a wrong password fails" true
rm -rf dist/signed

echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
