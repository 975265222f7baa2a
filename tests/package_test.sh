#!/usr/bin/env bash
# package_test.sh MQL4|MQL5 Sorvane.dll
# package_test.sh checker DIR
# A zip of scripts/package.sh holds exactly its files, byte for byte, the
# texts with CRLF line ends, every entry dated at this checkout's last commit.
# Its bytes do not depend on who builds it, where, in which time zone or with
# which file modes. A terminal's zip: README.txt and LICENSE, then the DLL,
# the include file and the self-test script in the data folder's layout, the
# README filled in for this terminal with the rule's text, its own example EA
# and what goes into each input. The checker's zip (DIR as dist/ holds them):
# both checkers beside their DLLs, README.txt, LICENSE and the sample, and
# unpacked anywhere each checker answers the sample as README.txt shows.
set -euo pipefail
kind=$1 from=$2
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

committed=$(git -C "$here" log -1 --format=%ct)
env -u SOURCE_DATE_EPOCH "$here/scripts/package.sh" "$work/first.zip" "$kind" "$from"

# The same files elsewhere, outside any checkout (the time given as
# SOURCE_DATE_EPOCH), with other times and modes, packed in another zone
# and umask.
mkdir -p "$work/tree/mql" "$work/tree/samples" "$work/tree/signal"
cp -r "$here/scripts" "$work/tree/"
cp "$here/LICENSE" "$work/tree/"
cp "$here/signal/rule.txt" "$work/tree/signal/"
cp "$here"/mql/* "$work/tree/mql/"
cp "$here"/samples/* "$work/tree/samples/"
if [ "$kind" = checker ]; then
  copy=copy
  mkdir -p "$work/copy/x64"
  for file in sorvane-check.exe Sorvane.dll x64/sorvane-check.exe x64/Sorvane.dll; do
    cp "$from/$file" "$work/copy/$file"
  done
else
  copy=copy.dll
  cp "$from" "$work/copy.dll"
fi
find "$work/tree" "$work/$copy" -type f ! -perm -u+x -exec chmod 0600 {} + -exec touch -d '2031-07-04 12:34:56' {} +
(umask 077 && cd "$work" && SOURCE_DATE_EPOCH=$committed TZ=Pacific/Kiritimati \
  tree/scripts/package.sh second.zip "$kind" "$copy")
cmp -s "$work/first.zip" "$work/second.zip" || fail "the package bytes depend on how it was built"

# Every entry's time is the commit's: DOS times are local (here UTC) and
# even, so within a second of it.
/usr/bin/python3 - "$work/first.zip" "$committed" <<'EOF' || fail "an entry is not dated at the commit"
import calendar, sys, zipfile
committed = int(sys.argv[2])
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    when = calendar.timegm(info.date_time + (0, 0, 0))
    if abs(when - committed) > 1:
        sys.exit(f"{info.filename} is dated {info.date_time}, the commit at {committed}")
EOF
zipinfo "$work/first.zip" | awk 'NR > 2 && /^-/ && $1 != "-rw-r--r--" { bad = 1; print } END { exit bad }' ||
  fail "an entry's mode is not 0644"
zipinfo -v "$work/first.zip" | grep 'length of extra field' | grep -qv ' 0 bytes' &&
  fail "an entry carries extra fields"

mkdir "$work/out"
unzip -q "$work/first.zip" -d "$work/out"
out=$work/out
for text in LICENSE README.txt; do
  [ "$(grep -c $'\r$' "$out/$text")" = "$(wc -l <"$out/$text")" ] ||
    fail "$text has lines without CRLF"
done
tr -d '\r' <"$out/LICENSE" | cmp -s - "$here/LICENSE" || fail "LICENSE differs from the source"
readme=$(tr -d '\r' <"$out/README.txt")
grep -q '@' <<<"$readme" && fail "README.txt has a placeholder left: $(grep '@' <<<"$readme")"
entries=$(unzip -Z1 "$work/first.zip" | tr '\n' ' ')

if [ "$kind" = checker ]; then
  expected="LICENSE README.txt Sorvane.dll signals.csv sorvane-check.exe x64/Sorvane.dll x64/sorvane-check.exe "
  [ "$entries" = "$expected" ] || fail "entries are: $entries"
  for file in sorvane-check.exe Sorvane.dll x64/sorvane-check.exe x64/Sorvane.dll; do
    cmp -s "$from/$file" "$out/$file" || fail "$file differs from $from/$file"
  done
  cmp -s "$here/samples/signals.csv" "$out/signals.csv" || fail "the sample differs from the source"
  tr -d '\r' <"$out/README.txt" | cmp -s - "$here/scripts/checker-README.txt" ||
    fail "README.txt differs from scripts/checker-README.txt"
  for wanted in "cmd" "sorvane-check signals.csv" 'x64\sorvane-check' "--dll" "MIT"; do
    grep -qF -- "$wanted" <<<"$readme" || fail "README.txt does not say $wanted"
  done
  # Unpacked into a folder of its own, away from this checkout, each checker
  # answers the sample through the DLL beside it, with the lines README.txt
  # shows it printing.
  rows=$(grep -c '' "$here/samples/signals.csv")
  for checker in sorvane-check.exe x64/sorvane-check.exe; do
    if ! (cd "$out" && "$here/scripts/wine" "$checker" signals.csv) >"$work/answers" 2>"$work/errors"; then
      fail "$checker fails on the sample: $(cat "$work/errors")"
      continue
    fi
    [ "$(grep -c '' "$work/answers")" = "$rows" ] ||
      fail "$checker answers $(grep -c '' "$work/answers") lines for the sample's $rows"
    [ "$checker" = sorvane-check.exe ] && cp "$work/answers" "$work/answers32"
    cmp -s "$work/answers32" "$work/answers" || fail "$checker answers otherwise than the 32-bit one"
    while IFS= read -r shown; do
      grep -qxF "  $shown" <<<"$readme" || fail "README.txt does not show $checker printing: $shown"
    done < <(head -n 4 "$work/answers"; cat "$work/errors")
  done
else
  terminal=$kind
  ext=mq4 other=MQL5
  [ "$terminal" = MQL5 ] && ext=mq5 other=MQL4
  script=SorvaneSelfTest.$ext
  expected="LICENSE $terminal/Include/Sorvane.mqh $terminal/Libraries/Sorvane.dll $terminal/Scripts/$script README.txt "
  [ "$entries" = "$expected" ] || fail "entries are: $entries"
  cmp -s "$from" "$out/$terminal/Libraries/Sorvane.dll" || fail "the DLL differs from the build's"
  cmp -s "$here/mql/Sorvane.mqh" "$out/$terminal/Include/Sorvane.mqh" ||
    fail "the include differs from the source"
  cmp -s "$here/mql/SorvaneSelfTest.mq4" "$out/$terminal/Scripts/$script" ||
    fail "the self-test script differs from the source"
  grep -q "$other" <<<"$readme" && fail "README.txt names $other"
  for wanted in "$terminal/Libraries/Sorvane.dll" "$terminal/Scripts/$script" "Allow DLL imports" \
    "SHA256SUMS" "Analysis1" "GetStop" "EAcomment" "coding" "MIT" "-check.zip"; do
    grep -qF -- "$wanted" <<<"$readme" || fail "README.txt does not say $wanted"
  done
  # The rule's text whole; its terminal's example EA, whole and indented as
  # one block, and not the other terminal's; a line on what to pass for each
  # input.
  [[ $readme == *"$(cat "$here/signal/rule.txt")"* ]] || fail "README.txt lacks signal/rule.txt"
  example=$(sed 's/^./  &/' "$here/mql/SorvaneExample.$ext")
  [[ $readme == *"$example"* ]] || fail "README.txt lacks mql/SorvaneExample.$ext"
  otherext=mq5
  [ "$ext" = mq5 ] && otherext=mq4
  grep -qF "$(grep -m1 'Analysis(' "$here/mql/SorvaneExample.$otherext")" <<<"$readme" &&
    fail "README.txt shows the other terminal's example"
  for input in lineA lineB levelA levelB lowerRef pivot upperRef; do
    grep -qE "^  $input +[a-z]" <<<"$readme" || fail "README.txt says nothing of what goes into $input"
  done
fi

[ "$failed" -eq 0 ] && echo "the $kind package holds"
[ "$failed" -eq 0 ]
