#!/usr/bin/env bash
# checker_e2e.sh BIN FIXTURES 32|64 LABEL: sorvane-check end to end under
# Wine, as a trader runs it: BIN holds sorvane-check.exe, Sorvane.dll and
# OnlyAnalysis.dll of that bitness, the DLL built with the label LABEL.
set -uo pipefail
bin=$1 fixtures=$2 bitness=$3 label=$4
wine=$(dirname "$0")/../scripts/wine
work=$(mktemp -d)
trap 'tmux -S "$work/tmux" kill-server 2>/dev/null; rm -rf "$work"' EXIT
passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { echo "FAIL: $*"; failed=$((failed + 1)); }
# Where a fault would make the checker wait for ever, it gets this many
# seconds to finish, so that the fault fails the test instead of hanging it.
hang=600
# run NAME ARGS...: runs the checker, keeping stdout, stderr and status.
run() {
  local name=$1
  shift
  timeout "$hang" "$wine" "$bin/sorvane-check.exe" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  echo $? >"$work/$name.status"
}
# run_in DIR NAME ARGS...: run, from the folder DIR.
run_in() {
  local dir=$1
  shift
  (cd "$dir" && run "$@")
}
expect_status() { [ "$(cat "$work/$1.status")" = "$2" ] && ok || bad "$1: status $(cat "$work/$1.status"), expected $2"; }
expect_err() { grep -qF -- "$2" "$work/$1.err" && ok || { bad "$1: stderr lacks: $2"; sed 's/^/  | /' "$work/$1.err" | head -5; }; }
expect_out_file() { cmp -s "$work/$1.out" "$2" && ok || { bad "$1: stdout differs from $2"; diff "$work/$1.out" "$2" | head -5; }; }

# The sample, its answers and the summary, every line ending with LF alone.
run sample "$fixtures/../../samples/signals.csv"
expect_status sample 0
expect_out_file sample "$fixtures/signals.expected.csv"
[ "$(cat "$work/sample.err")" = "sorvane-check: 7 rows answered, 0 bad rows" ] && ok || bad "sample: stderr $(cat "$work/sample.err")"
run label --label
expect_status label 0
if [ "$(cat "$work/label.out")" = "$label" ]; then ok; else bad "label: $(cat -A "$work/label.out")"; fi
cat "$work/sample.out" "$work/sample.err" "$work/label.out" | grep -q $'\r' && bad "a line ends with CR" || ok
# --version says which of the two checkers it is.
run version --version
build=$([ "$bitness" = 64 ] && echo x64 || echo 32-bit)
[ "$(cat "$work/version.out")" = "sorvane-check $(cat "$fixtures/../../VERSION") ($build)" ] && ok ||
  bad "version: $(cat "$work/version.out")"

# The same rows through a pipe.
cat "$fixtures/../../samples/signals.csv" |
  "$wine" "$bin/sorvane-check.exe" - >"$work/pipe.out" 2>"$work/pipe.err"
[ $? -eq 0 ] && ok || bad "pipe: $(cat "$work/pipe.err")"
expect_out_file pipe "$fixtures/signals.expected.csv"

# Bad rows among good ones: the good ones answered with their line numbers.
run badrows "$fixtures/bad.csv"
expect_status badrows 2
expect_out_file badrows "$fixtures/bad.expected.csv"
expect_err badrows "line 2: expected 7 fields separated by ',', found 6: upperRef is missing"
expect_err badrows 'line 4: levelA "abc" is not a number'
grep -qF "line 5:" "$work/badrows.err" && bad "badrows: the blank line 5 is reported" || ok
expect_err badrows "sorvane-check: 2 rows answered, 3 bad rows"

# Numbers a reader that multiplies doubles gets one ulp off (the x87 at
# 64-bit precision rounds twice), halfway cases, the ends of the subnormals
# and of the doubles, in a file with CR alone at the end of each line: each
# answered as the package answers it, and a decimal comma in a ',' file told.
run numbers "$fixtures/numbers.csv"
expect_status numbers 2
expect_out_file numbers "$fixtures/numbers.expected.csv"
expect_err numbers "line 16: lineA \"1,5\" has a decimal comma, which a file separated by ',' cannot hold; write 1.5, or separate the fields with ';' or tabs"
# A trader's own file, as Excel saves it where the decimal mark is a comma:
# a time and a volume beside the inputs, carried through; empty rows of
# separators; thousands grouped by a no-break space, told.
run traders "$fixtures/traders.csv"
expect_status traders 2
expect_out_file traders "$fixtures/traders.expected.csv"
expect_err traders 'line 5: lineA "1\u00A0234,5" groups its digits with spaces; write the number with one decimal mark and no thousands separator'
expect_err traders "line 6: expected 9 fields separated by ';', found 8: Volume is missing"

# Notes as Excel saves them: a cell with a line break in it (the row after it
# keeps its line number), a header ending in a separator (rows without it
# answered), a number written with a point before any decimal comma (the
# point kept for every row), a quote left open at the end of the input.
run notes "$fixtures/notes.csv"
expect_status notes 2
expect_out_file notes "$fixtures/notes.expected.csv"
expect_err notes "line 5: Note opens a quote that is not closed by the end of the input; line 5 is skipped"
expect_err notes "sorvane-check: 2 rows answered, 1 bad row"

# Excel's CSV UTF-8 with semicolons, as Excel writes it where the decimal
# mark is a comma: answered in the same dialect with the same mark, so that
# Excel reads the output as UTF-8 too, a trailing blank line skipped.
printf '\xEF\xBB\xBF"lineA";"lineB";"levelA";"levelB";"lowerRef";"pivot";"upperRef"\r\n2;1;-70;-90;1;2;0\r\n1,0871;1,0869;-79,5;-81,25;1,0862;1,0866;1,0874\r\n\r\n' >"$work/excel.csv"
run excel "$work/excel.csv"
expect_status excel 0
[ "$(cat "$work/excel.out")" = $'\xEF\xBB\xBFline;lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef;Analysis;Analysis1\n2;2;1;-70;-90;1;2;0;1;2\n3;1,0871;1,0869;-79,5;-81,25;1,0862;1,0866;1,0874;1;2' ] && ok || bad "excel: $(cat "$work/excel.out")"
# Its own output read again gives the same output: no column comes twice.
run again "$work/excel.out"
expect_out_file again "$work/excel.out"

# UTF-16LE as MQL's FileWrite writes it without FILE_ANSI (a mark, tabs,
# CRLF), a comment in German, Japanese and an emoji: answered in UTF-16LE
# with its mark, as python -m sorvane and sorvane.check answer it.
run mql "$fixtures/mql_utf16.csv"
expect_status mql 0
expect_out_file mql "$fixtures/mql_utf16.expected.csv"
expect_err mql "sorvane-check: 4 rows answered, 0 bad rows"

# The error cap, its summary, and --all-errors.
{ echo lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef
  for i in $(seq 10000); do echo "x,1,-70,-90,1,2,0"; done
  echo 2,1,-70,-90,1,2,0; } >"$work/errors.csv"
run capped "$work/errors.csv"
expect_status capped 2
[ "$(wc -l <"$work/capped.err")" -eq 101 ] && ok || bad "capped: $(wc -l <"$work/capped.err") lines on stderr"
expect_err capped "sorvane-check: 1 row answered, 10,000 bad rows (100 shown, 9,900 more; --all-errors shows every one)"
run all --all-errors "$work/errors.csv"
[ "$(wc -l <"$work/all.err")" -eq 10001 ] && ok || bad "all: $(wc -l <"$work/all.err") lines on stderr"

# Arguments it cannot use: named. /? and -? ask for the usage, as on
# Windows; -- ends the options, so a file may start with '-'.
run unknown --bogus "$fixtures/bad.csv"
expect_status unknown 2
expect_err unknown "sorvane-check: unknown option --bogus"
for help in '/?' '-?'; do
  run help "$help"
  expect_status help 0
  grep -q '^usage: sorvane-check ' "$work/help.out" && ok || bad "$help: $(cat "$work/help.out" "$work/help.err")"
done
cp "$fixtures/../../samples/signals.csv" "$work/-dashed.csv"
run_in "$work" dashed -- -dashed.csv
expect_status dashed 0
expect_out_file dashed "$fixtures/signals.expected.csv"
# A zip (an Excel workbook) given by mistake is named as one.
printf 'PK\x03\x04\x14\x00\x06\x00' >"$work/book.xlsx"
run xlsx "$work/book.xlsx"
expect_status xlsx 2
expect_err xlsx "line 1: this is a zip file or an Excel workbook (.xlsx), not text: save the sheet as CSV"
# Windows' command line holds 32,767 characters: a longer one is said.
run longarg "$(printf 'x%.0s' {1..40000})"
expect_status longarg 2
expect_err longarg "Windows' holds at most 32,767"
# Names that Wine cannot hand the program as files are refused by name: a
# FIFO (read as empty when its writer comes late), this shell's descriptors.
mkfifo "$work/late"
run fifo "$work/late"
expect_status fifo 2
expect_err fifo "$work/late is a pipe or a descriptor of this shell"
timeout "$hang" "$wine" "$bin/sorvane-check.exe" <(cat "$fixtures/../../samples/signals.csv") \
  >"$work/procsub.out" 2>"$work/procsub.err"
[ $? -eq 2 ] && expect_err procsub "is a pipe or a descriptor of this shell" || bad "procsub: $(cat "$work/procsub.err")"

# Inputs that cannot be read, each one message.
run missing "$work/no-such-file.csv"
expect_status missing 2
expect_err missing "cannot open input file $work/no-such-file.csv: the file does not exist (Windows error 2)"
run folder "$work"
expect_status folder 2
expect_err folder "it is a folder, not a file (Windows error"
# A standard input open for writing only cannot be read. (Closed outright,
# its descriptor would go to whatever Wine opens first, which depends on
# whether Wine's services are running.)
"$wine" "$bin/sorvane-check.exe" >"$work/closed.out" 2>"$work/closed.err" 0>/dev/null
[ $? -eq 2 ] && ok || bad "a standard input that cannot be read must give status 2"
[ "$(wc -l <"$work/closed.err")" -eq 1 ] && expect_err closed "sorvane-check: cannot read standard input: " ||
  bad "closed: $(cat "$work/closed.err")"

# A binary file's bytes reach the terminal only as \xNN.
printf '\x7fELF\x02\x01\x01\x00\x1b[31m\n' >"$work/binary.csv"
run binary "$work/binary.csv"
expect_status binary 2
expect_err binary 'found "\x7FELF\x02\x01\x01\x00\x1B[31m"'
LC_ALL=C grep -q '[[:cntrl:]]' "$work/binary.err" && bad "binary: a control byte on stderr" || ok

# Names Windows keeps for devices, and a path longer than 260 characters,
# are ordinary files.
mkdir "$work/names"
cp "$fixtures/../../samples/signals.csv" "$work/names/aux.csv"
cp "$fixtures/../../samples/signals.csv" "$work/names/nul.csv"
for name in aux.csv nul.csv; do
  run_in "$work/names" "$name" "$name"
  expect_status "$name" 0
  expect_out_file "$name" "$fixtures/signals.expected.csv"
done
long="$work/$(printf 'l%.0s' {1..100})/$(printf 'o%.0s' {1..100})/$(printf 'n%.0s' {1..100})"
mkdir -p "$long"
cp "$fixtures/../../samples/signals.csv" "$bin/Sorvane.dll" "$long/"
run longpath "$long/signals.csv"
expect_status longpath 0
expect_out_file longpath "$fixtures/signals.expected.csv"
run longdll --dll "$long/Sorvane.dll" --label
expect_status longdll 0

# An endless input stops as soon as its outcome is settled: when the reader
# of the output goes (quietly, with status 141), and after an unusable header.
{ echo lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef; yes 2,1,-70,-90,1,2,0; } |
  timeout "$hang" "$wine" "$bin/sorvane-check.exe" 2>"$work/endless.err" | head -n 1 >"$work/endless.out"
[ "${PIPESTATUS[1]}" = 141 ] && ok || bad "endless: the checker did not stop with status 141"
[ "$(cat "$work/endless.out")" = "line,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,Analysis,Analysis1" ] &&
  ok || bad "endless: $(cat "$work/endless.out")"
[ ! -s "$work/endless.err" ] && ok || bad "endless: $(cat "$work/endless.err")"
{ echo lineA,lineB; yes 2,1,-70,-90,1,2,0; } |
  timeout "$hang" "$wine" "$bin/sorvane-check.exe" >"$work/endless-header.out" 2>"$work/endless-header.err"
[ "${PIPESTATUS[1]}" = 2 ] && ok || bad "endless-header: the checker did not stop with status 2"
[ "$(cat "$work/endless-header.err")" = "line 1: the header lacks levelA, levelB, lowerRef, pivot and upperRef: found \"lineA,lineB\"" ] &&
  ok || bad "endless-header: $(cat "$work/endless-header.err")"

# DLLs that cannot be used, each in words with its Windows code.
run nodll --dll "$work/Sorvane.dll" "$fixtures/bad.csv"
expect_status nodll 2
expect_err nodll "Sorvane.dll: the file does not exist (Windows error 126)"
cp "$fixtures/bad.csv" "$work/text.dll"
run textdll --dll "$work/text.dll" "$fixtures/bad.csv"
expect_err textdll "text.dll: it is not a Windows DLL (Windows error 193)"
mkdir "$work/dir.dll"
run dirdll --dll "$work/dir.dll" "$fixtures/bad.csv"
expect_status dirdll 2
expect_err dirdll "dir.dll: it is a folder, not a file (Windows error"
# The headers of a DLL as the linkers write them, for the other bitness and
# this one, with one section: whole, and with its section past the file's end.
# dll_file FILE MACHINE MAGIC SECTION-SIZE: a 4 KiB file, its section at 0x400.
dll_file() {
  { printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00'; printf 'PE\0\0'"$2"'\x01\x00'
    head -c 12 /dev/zero; printf '\xe0\x00\x02\x21'"$3"; head -c 222 /dev/zero
    head -c 16 /dev/zero; printf "$4"'\x00\x04\x00\x00'; head -c 16 /dev/zero; } >"$1"
  truncate -s 4096 "$1"
}
x86='\x4c\x01' pe32='\x0b\x01' x64='\x64\x86' pe64='\x0b\x02' whole='\x00\x02\x00\x00' cut='\x00\x00\x01\x00'
if [ "$bitness" = 64 ]; then
  dll_file "$work/other.dll" "$x86" "$pe32" "$whole"
  dll_file "$work/other-cut.dll" "$x86" "$pe32" "$cut"
  dll_file "$work/own-cut.dll" "$x64" "$pe64" "$cut"
  mirror="it is a 32-bit DLL; this sorvane-check is 64-bit, use the sorvane-check.exe one folder up (Windows error"
else
  dll_file "$work/other.dll" "$x64" "$pe64" "$whole"
  dll_file "$work/other-cut.dll" "$x64" "$pe64" "$cut"
  dll_file "$work/own-cut.dll" "$x86" "$pe32" "$cut"
  mirror="it is a 64-bit DLL; this sorvane-check is 32-bit, use x64\\sorvane-check.exe (Windows error"
fi
run otherdll --dll "$work/other.dll" "$fixtures/bad.csv"
expect_status otherdll 2
expect_err otherdll "$mirror"
# Cut short, a DLL of either bitness is damaged, and the real one as well.
head -c 2048 "$bin/Sorvane.dll" >"$work/real-cut.dll"
for cut in other-cut own-cut real-cut; do
  run "$cut" --dll "$work/$cut.dll" "$fixtures/bad.csv"
  expect_status "$cut" 2
  expect_err "$cut" "$cut.dll: it is not a Windows DLL: the file is damaged or cut short (Windows error"
done

# --dll loads the file it names and no other: a folder's own Sorvane.dll,
# carrying another label, under each relative spelling, though the checker's
# own folder holds a Sorvane.dll too; an empty one is no DLL.
other_label=$(printf '%s' "$label" | tr 'a-z0-9' 'b-za1-90')
mkdir "$work/folder" "$work/empty"
perl -0777 -pe "s/\Q$label\E\0/$other_label\0/g" "$bin/Sorvane.dll" >"$work/folder/Sorvane.dll"
cmp -s "$bin/Sorvane.dll" "$work/folder/Sorvane.dll" && bad "the label was not found in Sorvane.dll" || ok
: >"$work/empty/Sorvane.dll"
for spelling in Sorvane.dll ./Sorvane.dll '.\Sorvane.dll'; do
  run_in "$work/folder" relative --dll "$spelling" --label
  [ "$(cat "$work/relative.out")" = "$other_label" ] && ok ||
    bad "--dll $spelling: $(cat "$work/relative.out" "$work/relative.err")"
  run_in "$work/empty" empty --dll "$spelling" "$fixtures/bad.csv"
  expect_status empty 2
  expect_err empty "empty\\Sorvane.dll: it is not a Windows DLL (Windows error"
done
run noexport --dll "$bin/OnlyAnalysis.dll" "$fixtures/bad.csv"
expect_status noexport 2
expect_err noexport "has no export named Analysis1 (Windows error 127)"

# Standard streams closed: a run never ends 0 having lost its rows, ends
# without hanging, and leaves the prefix for the next run.
closed() {
  timeout "$hang" "$wine" "$bin/sorvane-check.exe" "$fixtures/../../samples/signals.csv" "$@"
}
closed 0<&- >&- 2>&-
status=$?
[ "$status" = 2 ] && ok || bad "0<&- >&- 2>&-: status $status"
closed >&- 2>&-
status=$?
[ "$status" = 2 ] && ok || bad ">&- 2>&-: status $status"
closed 0<&- >"$work/closed-in.out" 2>&-
status=$?
[ "$status" = 2 ] && cmp -s "$work/closed-in.out" "$fixtures/signals.expected.csv" && ok ||
  bad "0<&- >out 2>&-: status $status, $(wc -l <"$work/closed-in.out") lines out"
closed 0<&- >"$work/closed-err.out" 2>"$work/closed-err.err"
status=$?
[ "$status" = 0 ] && cmp -s "$work/closed-err.out" "$fixtures/signals.expected.csv" && ok ||
  bad "0<&-: status $status, $(cat "$work/closed-err.err")"
run after-closed "$fixtures/../../samples/signals.csv"
expect_status after-closed 0
expect_out_file after-closed "$fixtures/signals.expected.csv"

# A write that fails.
"$wine" "$bin/sorvane-check.exe" "$fixtures/../../samples/signals.csv" >/dev/full 2>"$work/full.err"
[ $? -eq 2 ] && ok || bad "a full disk must give status 2"
[ "$(cat "$work/full.err")" = "sorvane-check: cannot write the output; the disk may be full or the output closed" ] &&
  ok || bad "full: $(cat "$work/full.err")"

# Folder and file names in Cyrillic and Chinese script, the program's own
# folder among them.
unicode="$work/Трейдер 交易员"
mkdir -p "$unicode"
cp "$bin/sorvane-check.exe" "$bin/Sorvane.dll" "$unicode/"
cp "$fixtures/../../samples/signals.csv" "$unicode/сигналы_信号.csv"
"$wine" "$unicode/sorvane-check.exe" "$unicode/сигналы_信号.csv" >"$work/unicode.out" 2>"$work/unicode.err"
[ $? -eq 0 ] && ok || bad "unicode: $(cat "$work/unicode.err")"
expect_out_file unicode "$fixtures/signals.expected.csv"
"$wine" "$unicode/sorvane-check.exe" "$unicode/нет_没有.csv" >/dev/null 2>"$work/unicode-missing.err"
grep -qF "нет_没有.csv: the file does not exist" "$work/unicode-missing.err" && ok ||
  bad "unicode-missing: $(cat "$work/unicode-missing.err")"

# 5,000,000 rows with a bad one in the middle, and a 50 MB line without a
# line end: all answered in flat memory. Memory is the peak resident size the
# kernel kept for the checker's process (Wine's own share of it alike in
# every run), compared with the same program's on one row and on 300,000.
{ echo lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef
  awk 'BEGIN { for (i = 0; i < 5000000; i++) {
    if (i == 2500000) print "2,1,oops,-90,1,2,0"
    else printf "%d.5,%d,-%d.25,-9%d,1,2,0\n", i % 7, i % 5, 60 + i % 30, i % 10 } }'
  head -c $((50 * 1024 * 1024)) /dev/zero | tr '\0' 7; } >"$work/big.csv"
head -n 300001 "$work/big.csv" >"$work/small.csv"
head -n 2 "$work/big.csv" >"$work/one.csv"
# run_measured NAME ARGS...: run, keeping in NAME.peak the most KiB the
# process held. wait4 gives the peak of the process waited for and of those
# it waited for: timeout's, and the checker's, whose process is the one
# scripts/wine ends in (Wine's server, started beforehand, is no child).
run_measured() {
  local name=$1
  shift
  "$wine" --prefix >/dev/null
  /usr/bin/python3 -c '
import os, subprocess, sys
name = sys.argv[1]
with open(name + ".out", "wb") as out, open(name + ".err", "wb") as err:
    child = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=out, stderr=err)
    _, status, usage = os.wait4(child.pid, 0)
open(name + ".status", "w").write("%d\n" % os.waitstatus_to_exitcode(status))
open(name + ".peak", "w").write("%d\n" % usage.ru_maxrss)
' "$work/$name" timeout "$hang" "$wine" "$bin/sorvane-check.exe" "$@"
}
run_measured big "$work/big.csv"
run_measured small "$work/small.csv"
run_measured one "$work/one.csv"
big=$(cat "$work/big.peak") small=$(cat "$work/small.peak") one=$(cat "$work/one.peak")
echo "peak memory: $big KiB for 5,000,000 rows and a 50 MB line, $small KiB for 300,000 rows, $one KiB for one row"
status=$(cat "$work/big.status")
[ "$status" = 2 ] && ok || bad "big: status $status"
[ "$(cat "$work/small.status")" = 0 ] && [ "$(cat "$work/one.status")" = 0 ] && ok ||
  bad "small, one: status $(cat "$work/small.status"), $(cat "$work/one.status")"
[ "$big" -lt $((small + 8 * 1024)) ] && ok || bad "big: a peak of $big KiB, against $small KiB for 300,000 rows"
# Where 32-bit code runs under qemu the emulator's own memory counts too.
if [ "$bitness" = 64 ] || ! "$wine" --emulated; then
  [ "$big" -lt $((one + 16 * 1024)) ] && ok || bad "big: a peak of $big KiB, against $one KiB for one row"
fi
[ "$(wc -l <"$work/big.out")" -eq 5000000 ] && ok || bad "big: $(wc -l <"$work/big.out") output lines"
grep -qx '2500003,0.5,1,-71.25,-91,1,2,0,0,0' "$work/big.out" && ok || bad "big: the row after the bad one has the wrong line"
expect_err big 'line 2500002: levelA "oops" is not a number'
expect_err big "line 5000002: longer than 65,536 bytes, skipped"
expect_err big "sorvane-check: 4,999,999 rows answered, 2 bad rows"
# The same in UTF-16: flat memory too, the same answers.
{ printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE "$work/big.csv"; } >"$work/big16.csv"
run_measured big16 "$work/big16.csv"
big16=$(cat "$work/big16.peak")
echo "peak memory: $big16 KiB for the same in UTF-16"
rm "$work/big16.csv"
[ "$(cat "$work/big16.status")" = 2 ] && ok || bad "big16: status $(cat "$work/big16.status")"
[ "$big16" -lt $((small + 8 * 1024)) ] && ok || bad "big16: a peak of $big16 KiB, against $small KiB for 300,000 UTF-8 rows"
[ "$(wc -l <"$work/big16.out")" -eq 5000000 ] && ok || bad "big16: $(wc -l <"$work/big16.out") output lines"
cmp -s "$work/big16.err" "$work/big.err" && ok || bad "big16: $(head -3 "$work/big16.err")"
rm "$work/big16.out"

# Ctrl-C (SIGINT, which Wine hands to the console control handler) stops a
# run with the rows answered so far written whole, says how many, and gives
# status 130: on a big file, once rows have come out; and in a read that
# waits for a pipe that stays open. Under qemu, Wine's 32-bit process ends
# by a crash of the emulator after the handler's thread ended the read in
# the main thread's place (the message and rows still whole), so the waiting
# read is tried where 32-bit code runs natively.
# interrupt NAME PID: sends SIGINT to the checker started as PID (under
# timeout --foreground, which hands it on once, where plain timeout would
# send it a second time through its process group) once its output NAME.out
# has rows, and records its status.
interrupt() {
  local name=$1 pid=$2
  until [ -s "$work/$name.out" ] || ! kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  kill -INT "$pid" 2>/dev/null
  wait "$pid"
  echo $? >"$work/$name.status"
}
# expect_interrupted NAME: the status, the message and the rows it counts.
# Under qemu the emulator does not always end Wine's 32-bit process with the
# status it was given once a second thread has run (seen: 62), so there any
# failure status stands, beside the message and the rows.
expect_interrupted() {
  local n
  if [ "$bitness" = 32 ] && "$wine" --emulated; then
    [ "$(cat "$work/$1.status")" != 0 ] && ok || bad "$1: status 0"
  else
    expect_status "$1" 130
  fi
  n=$(sed -n 's/^sorvane-check: interrupted after \([0-9,]*\) rows\{0,1\} answered, .*$/\1/p' "$work/$1.err" | tr -d ,)
  [ -n "$n" ] && [ "$(wc -l <"$work/$1.out")" -eq $((n + 1)) ] && [ -z "$(tail -c 1 "$work/$1.out")" ] && ok ||
    bad "$1: $(cat "$work/$1.err"), $(wc -l <"$work/$1.out") lines out"
}
timeout --foreground "$hang" "$wine" "$bin/sorvane-check.exe" "$work/big.csv" >"$work/ctrl-c.out" \
  2>"$work/ctrl-c.err" &
interrupt ctrl-c $!
expect_interrupted ctrl-c
if [ "$bitness" = 64 ] || ! "$wine" --emulated; then
  # A pipe this script holds open: the checker reads the header and two
  # rows, then waits.
  mkfifo "$work/rows"
  timeout --foreground "$hang" "$wine" "$bin/sorvane-check.exe" <"$work/rows" >"$work/ctrl-c-pipe.out" \
    2>"$work/ctrl-c-pipe.err" &
  waiting=$!
  exec {rows}>"$work/rows"
  head -n 3 "$work/small.csv" >&"$rows"
  interrupt ctrl-c-pipe "$waiting"
  exec {rows}>&-
  expect_interrupted ctrl-c-pipe
fi

# At a terminal (tmux's): Ctrl-D at the start of a line is the end of the
# input, and Ctrl-C stops the run (a read Wine cannot break off, as above).
# Keys are typed once Wine has put the terminal in raw mode, its console
# being ready.
# at_terminal NAME KEY: types the header and a row, then KEY. (No timeout
# around the checker: it would hand a Ctrl-C on the terminal on again.)
at_terminal() {
  local name=$1 key=$2 tty
  tmux -S "$work/tmux" new-session -d -x 120 -y 20 \
    "'$wine' '$bin/sorvane-check.exe' >'$work/$name.out' 2>'$work/$name.err'; echo \$? >'$work/$name.status'"
  tty=$(tmux -S "$work/tmux" display -p '#{pane_tty}')
  for _ in $(seq $((hang * 10))); do stty -F "$tty" -a 2>/dev/null | grep -q -- -icanon && break; sleep 0.1; done
  tmux -S "$work/tmux" send-keys lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef Enter 2,1,-70,-90,1,2,0 Enter
  for _ in $(seq $((hang * 20))); do [ -s "$work/$name.out" ] || [ -e "$work/$name.status" ] && break; sleep 0.05; done
  tmux -S "$work/tmux" send-keys "$key"
  for _ in $(seq $((hang * 20))); do [ -e "$work/$name.status" ] && break; sleep 0.05; done
  tmux -S "$work/tmux" kill-server 2>/dev/null
  [ -e "$work/$name.status" ] || echo "did not end" >"$work/$name.status"
}
at_terminal ctrl-d C-d
expect_status ctrl-d 0
expect_out_file ctrl-d <(printf 'line,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,Analysis,Analysis1\n2,2,1,-70,-90,1,2,0,1,2\n')
if [ "$bitness" = 64 ] || ! "$wine" --emulated; then
  at_terminal ctrl-c-terminal C-c
  expect_interrupted ctrl-c-terminal
fi

echo "checker: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
