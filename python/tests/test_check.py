"""sorvane.check and python -m sorvane: files read through sorvane-check's own
reader, and the command that gives what sorvane-check.exe gives.

The comparison with sorvane-check.exe takes the built checkers from
SORVANE_CHECK_X86 and SORVANE_CHECK_X64, as test_dll.py does."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import sorvane
from conftest import REPO
from signal_rows import INPUTS

HEADER = ",".join(INPUTS)
PLAIN = HEADER + "\n2,1,-70,-90,1,2,0\n1e-320,-1e-320,-70,-90,-1,0,0\n1,2,-30,-10,0,1,2\n"

# The same three rows as PLAIN, as other tools write them.
DIALECTS = {
    "semicolons and decimal commas": HEADER.replace(",", ";")
    + "\n2,0;1;-70;-90;1;2;0\n1e-320;-1e-320;-70;-90;-1;0;0\n1;2;-30,0;-10;0;1;2\n",
    "tabs and decimal commas": HEADER.replace(",", "\t")
    + "\n2\t1\t-70,0\t-90\t1\t2\t0\n1e-320\t-1e-320\t-70\t-90\t-1\t0\t0\n1\t2\t-30\t-10\t0\t1\t2\n",
    "Excel: byte-order mark, quotes, CRLF": "\ufeff"
    + ";".join(f'"{n}"' for n in INPUTS)
    + '\r\n"2";"1";"-70";"-90";"1";"2";"0"\r\n1e-320;-1e-320;-70;-90;-1;0;0\r\n1;2;-30;-10;0;1;2\r\n',
    "blank lines and quoted spaces": HEADER
    + '\n\n2," 1 ",-70,-90,1,2,0\n   \n1e-320,-1e-320,-70,-90,-1,0,0\n1,2,-30,-10,0,1,2\n\n',
}


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_bytes(text.encode())
    return path


def test_check_answers_each_row_with_its_line_and_the_ufuncs_codes(tmp_path):
    frame = sorvane.check(write(tmp_path, "plain.csv", PLAIN))
    assert list(frame.columns) == ["line", *INPUTS, "Analysis", "Analysis1"]
    assert frame["line"].tolist() == [2, 3, 4]
    assert frame["lineA"].tolist() == [2.0, 1e-320, 1.0]
    inputs = [frame[name].to_numpy() for name in INPUTS]
    assert frame["Analysis"].tolist() == [1, 1, 2]
    assert np.array_equal(frame["Analysis"], sorvane.analysis(*inputs))
    assert np.array_equal(frame["Analysis1"], sorvane.analysis1(*inputs))
    assert frame["Analysis"].dtype == np.int8 and frame["line"].dtype == np.int64


@pytest.mark.parametrize("dialect", sorted(DIALECTS))
def test_every_dialect_gives_the_plain_files_rows(dialect, tmp_path):
    plain = sorvane.check(write(tmp_path, "plain.csv", PLAIN)).drop(columns="line")
    other = sorvane.check(write(tmp_path, "other.csv", DIALECTS[dialect])).drop(columns="line")
    assert other.to_numpy().tobytes() == plain.to_numpy().tobytes()


def test_bad_rows_raise_with_the_checkers_messages_and_the_rows_answered(tmp_path):
    path = write(tmp_path, "bad.csv", HEADER + "\n2,1,-70,-90,1,2,0\n1,2,x,4,5,6,7\n1,2,3\n")
    with pytest.raises(sorvane.CheckError) as raised:
        sorvane.check(path)
    assert str(raised.value) == (
        'line 3: levelA "x" is not a number\n'
        "line 4: expected 7 fields separated by ',', found 3: levelB is missing\n"
        "sorvane-check: 1 row answered, 2 bad rows"
    )
    assert raised.value.frame["line"].tolist() == [2]


def test_all_errors_describes_every_bad_row(tmp_path):
    path = write(tmp_path, "many.csv", HEADER + "\n" + "x,1,1,1,1,1,1\n" * 150)
    for all_errors, described in ((False, 100), (True, 150)):
        with pytest.raises(sorvane.CheckError) as raised:
            sorvane.check(path, all_errors=all_errors)
        assert str(raised.value).count("is not a number") == described


@pytest.mark.parametrize(
    "name, message",
    [
        ("missing.csv", "cannot open input file {}: the file does not exist"),
        ("", "cannot open input file {}: it is a folder, not a file"),
    ],
)
def test_a_file_that_cannot_be_read_raises(name, message, tmp_path):
    path = tmp_path / name
    with pytest.raises(sorvane.CheckError) as raised:
        sorvane.check(path)
    assert str(raised.value).startswith("sorvane-check: " + message.format(path))
    assert raised.value.frame.empty


def run_module(*args, **options):
    return subprocess.run([sys.executable, "-m", "sorvane", *map(str, args)],
                          capture_output=True, **options)


# The checker's own fixtures: dialects and bad rows.
FIXTURES = sorted(
    [REPO / "samples/signals.csv", REPO / "tests/checker/bad.csv"]
    + list((REPO / "check/fuzz_seeds").glob("*.csv")),
)


@pytest.mark.parametrize("bitness", ("X64", "X86"))
def test_python_m_sorvane_says_what_sorvane_check_exe_says(bitness):
    checker = os.environ.get(f"SORVANE_CHECK_{bitness}")
    if not checker:
        pytest.skip(f"SORVANE_CHECK_{bitness} is not set: no built {bitness} sorvane-check.exe to compare with")
    for fixture in FIXTURES:
        for args in ([fixture.name], ["--all-errors", fixture.name], ["--bogus"]):
            exe = subprocess.run([REPO / "scripts/wine", checker, *args], capture_output=True,
                                 cwd=fixture.parent)
            module = run_module(*args, cwd=fixture.parent)
            assert (module.returncode, module.stdout, module.stderr) == (
                exe.returncode, exe.stdout, exe.stderr), (fixture, args)


def test_python_m_sorvane_stops_when_its_reader_is_gone():
    endless = "(echo {}; yes 2,1,-70,-90,1,2,0) | {} -m sorvane | head -n 1".format(
        HEADER, sys.executable)
    done = subprocess.run(["bash", "-c", endless + "; echo ${PIPESTATUS[1]}"],
                          capture_output=True, text=True, timeout=120)
    assert done.stdout.splitlines() == ["line," + HEADER + ",Analysis,Analysis1", "2"]
    assert "cannot write the output" in done.stderr


@pytest.mark.parametrize("option", ["--dll", "--label"])
def test_python_m_sorvane_refuses_the_dll_options(option):
    done = run_module(option, "x.dll", text=True)
    assert done.returncode == 2
    assert done.stderr == (f"sorvane-check: {option} is for sorvane-check.exe and Sorvane.dll; "
                           "python -m sorvane answers with the rule built into the package\n")


@pytest.mark.parametrize(
    "program, ends",
    [
        # The command dies of the signal, as sorvane-check.exe does.
        (["-m", "sorvane", "{fifo}"], lambda done: done.returncode == -signal.SIGINT),
        (["-c", "import sorvane; sorvane.check({fifo!r})"],
         lambda done: b"KeyboardInterrupt" in done.stderr),
    ],
    ids=["python -m sorvane", "sorvane.check"],
)
def test_ctrl_c_stops_a_read_that_waits(program, ends, tmp_path):
    fifo = str(tmp_path / "rows.csv")
    os.mkfifo(fifo)
    reader = subprocess.Popen([sys.executable, *(a.format(fifo=fifo) for a in program)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The writer opens the FIFO, sends the header and then nothing more.
    with open(fifo, "w") as writer:
        writer.write(HEADER + "\n")
        writer.flush()
        time.sleep(1)
        reader.send_signal(signal.SIGINT)
        out, err = reader.communicate(timeout=60)
    assert ends(subprocess.CompletedProcess(program, reader.returncode, out, err)), err
