#!/usr/bin/env bash
# package.sh OUT.zip MQL4|MQL5 Sorvane.dll
# package.sh OUT.zip checker DIR
# Writes a zip a trader unpacks. For a terminal: README.txt and LICENSE at
# the top, then the data folder's layout, <MQL>/Libraries/Sorvane.dll,
# <MQL>/Include/Sorvane.mqh and <MQL>/Scripts/SorvaneSelfTest.mq4 (.mq5 for
# MQL5); README.txt is mql/README.txt.in filled in for the terminal, with the
# rule's text (signal/rule.txt) and its example EA (mql/SorvaneExample.mq4 or
# .mq5). For the checker: both checkers, each beside the DLL it loads, as DIR
# holds them (dist/'s layout: sorvane-check.exe and Sorvane.dll, and x64/ the
# same), with scripts/checker-README.txt as README.txt, LICENSE and
# samples/signals.csv.
# Everything but the DLLs and checkers comes from this checkout; the texts
# have CRLF line ends, for any Notepad. The bytes depend on nothing but those
# files and the time of this checkout's last commit (or SOURCE_DATE_EPOCH),
# which every entry carries: entries sorted, times in UTC, fixed modes, no
# directory entries and no extra fields (owner ids, extended times).
set -euo pipefail
usage="usage: scripts/package.sh OUT.zip MQL4|MQL5 Sorvane.dll
       scripts/package.sh OUT.zip checker DIR  (DIR: sorvane-check.exe, Sorvane.dll, x64/ the same)"
if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  echo "$usage"
  exit 0
fi
if [ $# -ne 3 ] || { [ "$2" != MQL4 ] && [ "$2" != MQL5 ] && [ "$2" != checker ]; }; then
  echo "$usage" >&2
  exit 2
fi
out=$(realpath -m "$1") kind=$2 from=$3
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || {
    echo "scripts/package.sh: $root is not a git checkout; set SOURCE_DATE_EPOCH to the files' time" >&2
    exit 2
  }
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# text FROM ENTRY: FROM with CRLF line ends as ENTRY.
text() { sed 's/$/\r/' "$1" >"$stage/$2"; }

if [ "$kind" = checker ]; then
  entries=(LICENSE README.txt signals.csv sorvane-check.exe Sorvane.dll
           x64/sorvane-check.exe x64/Sorvane.dll)
  mkdir -p "$stage/x64"
  text "$root/scripts/checker-README.txt" README.txt
  cp "$root/samples/signals.csv" "$stage/signals.csv"
  for file in sorvane-check.exe Sorvane.dll x64/sorvane-check.exe x64/Sorvane.dll; do
    cp "$from/$file" "$stage/$file"
  done
else
  terminal=$kind
  if [ "$terminal" = MQL4 ]; then
    platform="MetaTrader 4" bits=32-bit ext=mq4 dllsum=Sorvane.dll zip=mt4
  else
    platform="MetaTrader 5" bits="64-bit (x64)" ext=mq5 dllsum=x64/Sorvane.dll zip=mt5
  fi
  script=SorvaneSelfTest.$ext title="Sorvane for $platform"
  entries=("$terminal/Include/Sorvane.mqh" "$terminal/Libraries/Sorvane.dll"
           "$terminal/Scripts/$script" LICENSE README.txt)
  mkdir -p "$stage/$terminal/Include" "$stage/$terminal/Libraries" "$stage/$terminal/Scripts"
  # The example EA, indented as README.txt shows code.
  sed 's/^./  &/' "$root/mql/SorvaneExample.$ext" >"$stage/example"
  sed -e "s|@PLATFORM@|$platform|g; s|@UNDERLINE@|${title//?/=}|; s|@TERMINAL@|$terminal|g" \
      -e "s|@BITS@|$bits|g; s|@SCRIPT@|$script|g; s|@DLLSUM@|$dllsum|g" \
      -e "s|@ZIP@|Sorvane-*-$zip.zip|g" -e "/^@EXAMPLE@$/{r $stage/example" -e 'd;}' \
      -e "/^@RULE@$/{r $root/signal/rule.txt" -e 'd;}' \
      "$root/mql/README.txt.in" >"$stage/README"
  rm "$stage/example"
  text "$stage/README" README.txt
  rm "$stage/README"
  cp "$root/mql/Sorvane.mqh" "$stage/$terminal/Include/Sorvane.mqh"
  cp "$root/mql/SorvaneSelfTest.mq4" "$stage/$terminal/Scripts/$script"
  cp "$from" "$stage/$terminal/Libraries/Sorvane.dll"
fi
text "$root/LICENSE" LICENSE
for entry in "${entries[@]}"; do
  chmod 0644 "$stage/$entry"
  touch -d "@$SOURCE_DATE_EPOCH" "$stage/$entry"
done

rm -f "$out"
(cd "$stage" && printf '%s\n' "${entries[@]}" | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$out" -@)
