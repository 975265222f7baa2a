#!/usr/bin/env bash
# The release as a publisher makes it: ./build.sh with a label of their own
# (both DLLs and both packages carry it), a bad label (a clear stop, and the
# next plain build works), the checkers' zip and the Python package's licence
# in dist/, and ./sign.sh with a throwaway certificate (the files verify
# offline, strip back to dist/ byte for byte, and sign the same way twice).
# Leaves dist/ as a plain ./build.sh makes it.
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
# A label given to ./build.sh holds for that build only: the preset builds
# that ./bench.sh and hand-made builds use never see it.
presets=(win32 win64 release-win32 release-win64)
trees=(build/win32 build/win64 build/release/win32 build/release/win64)
check "the preset builds still configure after a bad label" \
  bash -c "for p in ${presets[*]}; do cmake --preset \$p >/dev/null 2>&1 || exit 1; done"
check "and carry no label given to ./build.sh" \
  bash -c "! grep -qE 'SORVANE_LABEL:STRING=(signals.example.com|bad label)' ${trees[*]/%//CMakeCache.txt}"
if ./build.sh --bogus >/dev/null 2>"$work/err"; then
  check "./build.sh refuses an unknown argument" false
else
  check "./build.sh refuses an unknown argument with its usage" grep -q "^usage: " "$work/err"
fi

./build.sh >"$work/plain.log" 2>&1 || { cat "$work/plain.log"; exit 1; }
check "the next plain build has the default label again" both_carry sorvane.example
check "and no trace of the custom one" bash -c '! grep -qaF signals.example.com dist/Sorvane.dll'
check "SHA256SUMS lists every file of dist/, the checkers' zip too" \
  bash -c 'diff <(cd dist && find . -type f ! -name SHA256SUMS -printf "%P\n" | sort) \
                <(sed "s/^[0-9a-f]*  //" dist/SHA256SUMS | sort) && ls dist/Sorvane-*-check.zip'
check "the checkers' zip holds, and answers unpacked" tests/package_test.sh checker dist

# The Python package's licence: the SPDX expression in its metadata, as pip
# shows it, and the text itself in the wheel and in the sdist.
wheel=$(ls dist/sorvane-*.whl) sdist=$(ls dist/sorvane-*.tar.gz)
version=$(cat VERSION)
metadata_license() { grep -iE '^License(-Expression)?:' | tr -d '\r'; }
check "the wheel's metadata names the licence MIT, alone" \
  [ "$(unzip -p "$wheel" "sorvane-$version.dist-info/METADATA" | metadata_license)" = "License: MIT" ]
check "the sdist's metadata names the licence MIT, alone" \
  [ "$(tar -xzOf "$sdist" "sorvane-$version/PKG-INFO" | metadata_license)" = "License: MIT" ]
check "the wheel holds the licence's text" \
  bash -c "unzip -p '$wheel' sorvane/LICENSE | cmp -s - LICENSE"
check "the sdist holds the licence's text" \
  bash -c "tar -xzOf '$sdist' sorvane-$version/LICENSE | cmp -s - LICENSE"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install -q --no-index --no-cache-dir "$wheel"
check "pip show sorvane says License: MIT" \
  bash -c "'$work/venv/bin/python' -m pip show sorvane 2>/dev/null | grep -qx 'License: MIT'"

# Signing with throwaway code-signing certificates made here: one with a
# password, one without. ./sign.sh runs from another folder, with the paths
# written relative to it, as a publisher may.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -days 2 -subj "/CN=Sorvane test signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
  -passout pass:test-password
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/open.pfx" \
  -passout pass:
# As older tools write them: encrypted the legacy way (RC2 and 3DES).
openssl pkcs12 -export -legacy -inkey "$work/key.pem" -in "$work/cert.pem" \
  -out "$work/legacy.pfx" -passout pass:test-password
repo=$PWD
sign() { (cd "$work" && "$repo/sign.sh" "$@"); }
# These certificates start now, after the commit was made, so the signatures
# take a signing time within them.
SOURCE_DATE_EPOCH=$(($(date +%s) + 60))
export SOURCE_DATE_EPOCH

SORVANE_SIGN_PASSWORD=test-password sign cert.pfx >/dev/null
cp -rp dist/signed "$work/first"
SORVANE_SIGN_PASSWORD=test-password sign cert.pfx >/dev/null
check "signing the same commit twice gives the same bytes" diff -r "$work/first" dist/signed
check "dist/signed/SHA256SUMS holds" bash -c 'cd dist/signed && sha256sum --quiet -c SHA256SUMS'
check "dist/signed holds every file dist/ does" \
  diff <(cd dist && find . -path ./signed -prune -o -type f -print | sort) \
       <(cd dist/signed && find . -type f | sort)
for file in Sorvane.dll sorvane-check.exe x64/Sorvane.dll x64/sorvane-check.exe; do
  check "$file verifies offline" osslsigncode verify -in "dist/signed/$file" \
    -CAfile "$work/cert.pem" >/dev/null 2>&1
  osslsigncode remove-signature -in "dist/signed/$file" -out "$work/stripped" >/dev/null
  check "$file strips back to dist/$file" cmp -s "$work/stripped" "dist/$file"
  rm -f "$work/stripped"
  check "$file differs from the unsigned one" bash -c "! cmp -s dist/signed/$file dist/$file"
  check "$file keeps its mode" [ "$(stat -c %a "dist/signed/$file")" = "$(stat -c %a "dist/$file")" ]
done
check "the signed mt4 package holds the signed DLL" \
  bash -c 'unzip -p dist/signed/Sorvane-*-mt4.zip MQL4/Libraries/Sorvane.dll | cmp -s - dist/signed/Sorvane.dll'
check "the signed mt5 package holds the signed x64 DLL" \
  bash -c 'unzip -p dist/signed/Sorvane-*-mt5.zip MQL5/Libraries/Sorvane.dll | cmp -s - dist/signed/x64/Sorvane.dll'
for file in Sorvane.dll sorvane-check.exe x64/Sorvane.dll x64/sorvane-check.exe; do
  check "the signed checkers' zip holds the signed $file" \
    bash -c "unzip -p dist/signed/Sorvane-*-check.zip $file | cmp -s - dist/signed/$file"
done

# Other certificates that sign: each leaves dist/signed verifying.
signs() {
  local name=$1
  shift
  rm -rf dist/signed
  if "$@" >/dev/null 2>"$work/signs.err"; then
    check "$name signs" osslsigncode verify -in dist/signed/Sorvane.dll -CAfile "$work/cert.pem" \
      >/dev/null 2>&1
  else
    check "$name signs" false
    cat "$work/signs.err"
  fi
}
signs "a certificate without a password, the password unset" env -u SORVANE_SIGN_PASSWORD \
  bash -c "cd '$work' && '$repo/sign.sh' open.pfx"
signs "a certificate without a password, the password empty" env SORVANE_SIGN_PASSWORD= \
  bash -c "cd '$work' && '$repo/sign.sh' open.pfx"
signs "a legacy-encrypted certificate" env SORVANE_SIGN_PASSWORD=test-password \
  bash -c "cd '$work' && '$repo/sign.sh' legacy.pfx"

# Each failure: one sentence on what to do, a non-zero status, and the last
# good dist/signed left as it was.
cp -rp dist/signed "$work/good"
fails_with() {
  local name=$1 message=$2
  shift 2
  if "$@" >"$work/out" 2>"$work/err"; then
    check "$name fails" false
    return
  fi
  check "$name says: $message" grep -qF "$message" "$work/err"
  check "$name in one line" [ "$(wc -l <"$work/err")" -eq 1 ]
  check "$name leaves dist/signed as it was" diff -r "$work/good" dist/signed
}
fails_with "a wrong password" "the password in SORVANE_SIGN_PASSWORD does not open" \
  env SORVANE_SIGN_PASSWORD=wrong bash -c "cd '$work' && '$repo/sign.sh' cert.pfx"
fails_with "no password" "needs a password; set SORVANE_SIGN_PASSWORD" \
  env -u SORVANE_SIGN_PASSWORD bash -c "cd '$work' && '$repo/sign.sh' cert.pfx"
fails_with "a PEM certificate" "is not a PKCS#12 (.pfx or .p12) file" \
  bash -c "cd '$work' && '$repo/sign.sh' cert.pem"
fails_with "a certificate not yet valid at the commit's time" \
  "but the signing time is the commit's" \
  env -u SOURCE_DATE_EPOCH SORVANE_SIGN_PASSWORD=test-password \
  bash -c "cd '$work' && '$repo/sign.sh' cert.pfx"
fails_with "a missing certificate" "there is no certificate file no-such.pfx" \
  bash -c "cd '$work' && '$repo/sign.sh' no-such.pfx"
fails_with "an unreachable timestamp server" \
  "the timestamp server http://127.0.0.1:9/ did not answer; check the address" \
  env SORVANE_SIGN_PASSWORD=test-password \
  bash -c "cd '$work' && '$repo/sign.sh' cert.pfx --timestamp http://127.0.0.1:9/"
check "no signing folder is left behind" bash -c '! ls -d dist/.signing.* 2>/dev/null'
check "./sign.sh --help prints its own usage" bash -c './sign.sh --help | grep -q "usage: .*sign.sh CERT.pfx"'
if ./sign.sh --bogus >/dev/null 2>"$work/err"; then
  check "an unknown option is refused" false
else
  check "an unknown option is refused with the usage" grep -q "unknown option --bogus" "$work/err"
fi
rm -rf dist/signed

echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
