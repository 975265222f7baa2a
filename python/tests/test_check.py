"""sorvane.check and python -m sorvane: files read through sorvane-check's own
reader, and the command that gives what sorvane-check.exe gives.

The comparison with sorvane-check.exe takes the built checkers from
SORVANE_CHECK_X86 and SORVANE_CHECK_X64, as test_dll.py does."""

import copy
import errno
import multiprocessing
import io
import os
import pickle
import re
import signal
import subprocess
import sys
import textwrap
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
        "sorvane.check: 1 row answered, 2 bad rows"
    )
    assert raised.value.frame["line"].tolist() == [2]


def test_all_errors_describes_every_bad_row(tmp_path):
    path = write(tmp_path, "many.csv", HEADER + "\n" + "x,1,1,1,1,1,1\n" * 150)
    for all_errors, described, summary in (
        (False, 100, "150 bad rows (100 shown, 50 more; all_errors=True shows every one)"),
        (True, 150, "150 bad rows"),
    ):
        with pytest.raises(sorvane.CheckError) as raised:
            sorvane.check(path, all_errors=all_errors)
        assert str(raised.value).count("is not a number") == described
        assert str(raised.value).endswith("sorvane.check: 0 rows answered, " + summary)


def test_a_file_that_cannot_be_read_raises_the_oserror_of_its_fault(tmp_path):
    locked = write(tmp_path, "locked.csv", PLAIN)
    locked.chmod(0)
    cases = [(tmp_path / "missing.csv", FileNotFoundError, errno.ENOENT),
             (tmp_path, IsADirectoryError, errno.EISDIR)]
    if os.geteuid() != 0:  # root reads any file
        cases.append((locked, PermissionError, errno.EACCES))
    for path in cases:
        path, kind, code = path
        for given in (path, str(path), os.fsencode(path)):
            with pytest.raises(kind) as raised:
                sorvane.check(given)
            assert raised.value.errno == code and raised.value.filename == given


def test_all_errors_takes_a_bool(tmp_path):
    path = write(tmp_path, "plain.csv", PLAIN)
    for wrong in ("no", 0, None, np.True_):
        with pytest.raises(TypeError, match="all_errors takes True or False"):
            sorvane.check(path, all_errors=wrong)


def test_a_path_with_a_nul_is_refused_as_open_refuses_it(tmp_path):
    write(tmp_path, "rows.csv", PLAIN)
    for path in (f"{tmp_path}/rows.csv\0.txt", os.fsencode(f"{tmp_path}/rows.csv\0")):
        with pytest.raises(ValueError, match="embedded null byte"):
            sorvane.check(path)


def in_child(code, **options):
    """Runs code in a fresh interpreter that has imported sorvane."""
    return subprocess.run([sys.executable, "-c", "import sorvane, sys\n" + textwrap.dedent(code)],
                          capture_output=True, timeout=300, **options)


def test_check_of_dash_reads_standard_input(tmp_path):
    done = in_child("print(sorvane.check('-')['Analysis'].tolist())", input=PLAIN.encode())
    assert done.returncode == 0, done.stderr
    assert done.stdout == b"[1, 1, 2]\n"
    # sys.stdin as the caller has replaced it: bytes or text.
    done = in_child("""
        import io
        sys.stdin = io.TextIOWrapper(io.BytesIO(%r))
        print(sorvane.check('-')['Analysis'].tolist())
        sys.stdin = io.StringIO(%r)
        print(sorvane.check('-')['line'].tolist())
    """ % (PLAIN.encode(), DIALECTS["blank lines and quoted spaces"]), stdin=subprocess.DEVNULL)
    assert done.stdout == b"[1, 1, 2]\n[3, 5, 6]\n", done.stderr
    # A file named '-' is still a file, given as a path.
    write(tmp_path, "-", PLAIN)
    done = in_child("import pathlib; print(len(sorvane.check(pathlib.Path('-'))))", cwd=tmp_path,
                    stdin=subprocess.DEVNULL)
    assert done.stdout == b"3\n", done.stderr


def test_check_reads_an_open_file_or_a_text_stream_as_the_path():
    # A binary file's bytes as they are (UTF-16 with its BOM), from where it
    # stands; a text stream's text.
    fixture = REPO / "tests/checker/mql_utf16.csv"
    with open(fixture, "rb") as opened:
        assert sorvane.check(opened).equals(sorvane.check(fixture))
    text = DIALECTS["blank lines and quoted spaces"]
    assert sorvane.check(io.StringIO(text)).equals(sorvane.check(io.BytesIO(text.encode())))
    assert sorvane.check(io.StringIO(text))["line"].tolist() == [3, 5, 6]
    with open(fixture, "rb") as opened:
        opened.read(2)  # past the BOM: what is left is no longer UTF-16 as a reader sees it
        with pytest.raises(sorvane.CheckError):
            sorvane.check(opened)


def test_check_of_a_text_file_starts_where_its_reader_stands(tmp_path):
    # A line of the caller's own before the header, read off first; the text
    # layer has read far beyond it into the bytes beneath.
    rows = "".join(f"{a},{a + 1},-30,-10,0,1,2\n" for a in range(3000))
    path = write(tmp_path, "noted.csv", "# exported by my tool\n" + HEADER + "\n" + rows)
    alone = sorvane.check(write(tmp_path, "rows.csv", HEADER + "\n" + rows))
    with open(path, encoding="cp1252") as opened:
        opened.readline()
        assert sorvane.check(opened).equals(alone)
    with open(path) as opened:
        next(opened)  # where it stands can no longer be told: its text is read
        assert sorvane.check(opened).equals(alone)


@pytest.fixture
def bad_file(tmp_path):
    return str(write(tmp_path, "bad.csv", HEADER + "\n2,1,-70,-90,1,2,0\n1,2,x,4,5,6,7\n"))


def test_check_error_pickles_and_copies_whole(bad_file):
    with pytest.raises(sorvane.CheckError) as raised:
        sorvane.check(bad_file)
    for again in (pickle.loads(pickle.dumps(raised.value)), copy.copy(raised.value),
                  copy.deepcopy(raised.value)):
        assert type(again) is sorvane.CheckError
        assert str(again) == str(raised.value) == again.messages
        assert again.frame.equals(raised.value.frame) and again.frame["line"].tolist() == [2]


def test_check_error_reaches_the_parent_of_a_process_pool(bad_file):
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        with pytest.raises(sorvane.CheckError) as raised:
            pool.map_async(sorvane.check, [bad_file]).get(timeout=120)
    assert 'levelA "x" is not a number' in str(raised.value)
    assert raised.value.frame["line"].tolist() == [2]


def test_check_error_is_caught_by_its_class_on_a_dask_cluster(bad_file):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        try:
            client.submit(sorvane.check, bad_file).result(timeout=120)
        except sorvane.CheckError as caught:
            assert caught.frame["line"].tolist() == [2]
        else:
            pytest.fail("no CheckError")


# Numbers a reader that multiplies doubles, or follows the thread's rounding
# mode, reads one ulp off, each in a row that a one-ulp error answers wrongly.
EXACT_ROWS = HEADER + textwrap.dedent("""
    8879483026409672e18,0x1.b5cad510f0947p+112,-30,-10,0,1,2
    667661111037824e17,0x1.a55a78571e3c7p+105,-30,-10,0,1,2
    2,1,-79.99999999999999,-90,1,2,0
    2,1,-70,-80.00000000000001,1,2,0
    0.1,0.09999999999999999,-70,-90,0,0.1,0
    1e-310,0.9999999999999e-310,-70,-90,0,1e-310,0
    2,1,-70,-90,2.4703282292062328e-324,4.9e-324,0
""")


def test_check_reads_exactly_in_any_rounding_mode_and_traps_on_nothing(tmp_path):
    path = str(write(tmp_path, "exact.csv", EXACT_ROWS))
    default = sorvane.check(path)
    assert default["Analysis"].tolist() == [0, 0, 1, 1, 1, 1, 0]
    # In a child, so that a trap fails the test instead of ending pytest: the
    # reader alone where an exception is unmasked, as pandas itself may trap.
    done = in_child(f"""
        import ctypes, json
        from sorvane._native import check_rows
        libm = ctypes.CDLL("libm.so.6")
        out = {{}}
        for name, mode in (("upward", 0x800), ("downward", 0x400), ("toward zero", 0xC00)):
            libm.fesetround(mode)
            out[name] = sorvane.check({path!r}).to_numpy().tobytes().hex()
            libm.fesetround(0)
        # glibc's x86-64 fenv_t: the x87 control word at 0, its status word at
        # 4, the MXCSR at 28; an exception's mask bit is its flag's bit in the
        # control word and that bit shifted left by 7 in the MXCSR.
        saved = ctypes.create_string_buffer(32)
        libm.fegetenv(saved)
        for name, flags in (("inexact", 0x20), ("denormal", 0x02), ("inexact and denormal", 0x22)):
            env = bytearray(saved.raw)
            control = int.from_bytes(env[0:2], "little") & ~flags
            mxcsr = int.from_bytes(env[28:32], "little") & ~(flags << 7) & ~0x3F
            env[0:2], env[4:6], env[28:32] = control.to_bytes(2, "little"), bytes(2), mxcsr.to_bytes(4, "little")
            libm.fesetenv(ctypes.create_string_buffer(bytes(env), 32))
            failed, messages, columns = check_rows({path!r}.encode(), {path!r}, False, None)
            libm.fesetenv(saved)
            arrays = dict(columns)
            values = b"".join(arrays[n].tobytes() for n in sorvane._frame.INPUTS)
            codes = b"".join(arrays[n].tobytes() for n in ("Analysis", "Analysis1"))
            out[name] = (failed, values.hex(), codes.hex())
        print(json.dumps(out))
    """)
    assert done.returncode == 0, done.stderr
    out = __import__("json").loads(done.stdout)
    for mode in ("upward", "downward", "toward zero"):
        assert out[mode] == default.to_numpy().tobytes().hex(), mode
    values = b"".join(default[n].to_numpy().tobytes() for n in INPUTS).hex()
    codes = b"".join(default[n].to_numpy().tobytes() for n in ("Analysis", "Analysis1")).hex()
    for unmasked in ("inexact", "denormal", "inexact and denormal"):
        assert out[unmasked] == [False, values, codes], unmasked


def run_module(*args, **options):
    return subprocess.run([sys.executable, "-m", "sorvane", *map(str, args)],
                          capture_output=True, **options)


# The checker's own fixtures: dialects and bad rows.
FIXTURES = sorted(
    [REPO / "samples/signals.csv"]
    + [p for p in (REPO / "tests/checker").glob("*.csv") if not p.name.endswith(".expected.csv")]
    + list((REPO / "check/fuzz_seeds").glob("*.csv")),
)


def test_check_reads_each_number_as_python_does():
    """Python's float reads correctly rounded, as the checker must."""
    path = REPO / "tests/checker/numbers.csv"
    with pytest.raises(sorvane.CheckError) as raised:
        sorvane.check(path)
    frame = raised.value.frame
    texts = path.read_bytes().decode().split("\r")
    for line, *values in frame[["line", *INPUTS]].itertuples(index=False):
        fields = texts[line - 1].split(",")
        expected = [float.fromhex(f) if "0x" in f else float(f) for f in fields]
        assert np.array(values).tobytes() == np.array(expected).tobytes(), texts[line - 1]
    assert len(frame) == 13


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
            # Each names itself; the usage after a bad argument is each one's own.
            said = module.stderr.replace(b"python -m sorvane: ", b"sorvane-check: ")
            if args == ["--bogus"]:
                said, exe.stderr = said.split(b"\n")[0], exe.stderr.split(b"\n")[0]
            assert (module.returncode, module.stdout, said) == (
                exe.returncode, exe.stdout, exe.stderr), (fixture, args)


def test_python_m_sorvane_ends_quietly_when_its_reader_is_gone():
    endless = "(echo {}; yes 2,1,-70,-90,1,2,0) | {} -m sorvane | head -n 1".format(
        HEADER, sys.executable)
    done = subprocess.run(["bash", "-c", endless + "; echo ${PIPESTATUS[1]}"],
                          capture_output=True, text=True, timeout=120)
    assert done.stdout.splitlines() == ["line," + HEADER + ",Analysis,Analysis1", "141"]
    assert done.stderr == ""


@pytest.mark.parametrize("option", ["--dll", "--label"])
def test_python_m_sorvane_refuses_the_dll_options_and_shows_its_own(option):
    done = run_module(option, "x.dll", text=True)
    assert done.returncode == 2
    assert done.stderr.startswith(
        f"python -m sorvane: {option} is for sorvane-check.exe and Sorvane.dll; python -m sorvane "
        "answers with the rule built in\nusage: python -m sorvane [--all-errors] [--] [FILE]\n")
    assert "--dll" not in done.stderr.split("\n", 1)[1] and "--label" not in done.stderr.split("\n", 1)[1]


def test_python_m_sorvane_gives_its_version():
    done = run_module("--version", text=True)
    said = re.fullmatch(r"python -m sorvane (\d+\.\d+\.\d+)\n", done.stdout)
    assert done.returncode == 0 and said, done.stdout
    assert said.group(1) == getattr(sorvane, "__version__", said.group(1))


def stdin_stays_closed():
    """Whether this Python, started with standard input closed, finds it
    closed: under qemu's user-mode emulator, binfmt_misc's open-binary flag
    hands the program its own file there."""
    check = f"{sys.executable} -c 'import os; os.fstat(0)' <&-"
    return subprocess.run(["bash", "-c", check], capture_output=True).returncode != 0


# Standard streams closed (>&-, 2>&-, <&-): the checker's message where it can
# be written, status 2, never a traceback.
@pytest.mark.parametrize(
    "redirect, out, err",
    [
        (">&-", "", "python -m sorvane: cannot write the output; the disk may be full or the output closed\n"),
        ("2>&-", "line," + HEADER + ",Analysis,Analysis1\n2,2,1,-70,-90,1,2,0,1,2\n", ""),
        pytest.param(
            "<&- -", "", "python -m sorvane: cannot read standard input: it is closed or not open for reading (errno 9)\n",
            marks=pytest.mark.skipif(not stdin_stays_closed(),
                                     reason="a closed standard input holds the program's own file here (qemu's binfmt)"),
        ),
    ],
)
def test_python_m_sorvane_with_a_standard_stream_closed(redirect, out, err, tmp_path):
    path = write(tmp_path, "one.csv", HEADER + "\n2,1,-70,-90,1,2,0\n")
    command = f"{sys.executable} -m sorvane {path} {redirect}" if "<" not in redirect else \
        f"{sys.executable} -m sorvane {redirect}"
    done = subprocess.run(["bash", "-c", command], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (2, out, err)


def interrupted_whole(done):
    """Whether the output holds the header and as many whole rows as the
    message says were answered."""
    said = re.fullmatch(rb"python -m sorvane: interrupted after (\d+) rows? answered, 0 bad rows\n",
                        done.stderr)
    return said is not None and done.stdout.count(b"\n") == 1 + int(said.group(1)) \
        and done.stdout.endswith(b"\n")


def blocked_in_open(pid):
    """Whether the process waits in openat, as on a FIFO without a writer:
    seen there in three looks a tenth of a second apart (an open of a file
    never waits that long)."""
    seen = set()
    for _ in range(3):
        with open(f"/proc/{pid}/syscall") as status:
            seen.add(status.read())
        time.sleep(0.1)
    return len(seen) == 1 and seen.pop().startswith("257 ")


@pytest.mark.parametrize("waits_in", ["read", "open"])
@pytest.mark.parametrize(
    "program, ends",
    [
        # The command stops with the rows so far, a message and status 130;
        # stopped in its open, with none.
        (["-m", "sorvane", "{fifo}"],
         lambda done, waits_in: done.returncode == 130 and (
             interrupted_whole(done) if waits_in == "read" else (done.stdout, done.stderr) == (
                 b"", b"python -m sorvane: interrupted after 0 rows answered, 0 bad rows\n"))),
        (["-c", "import sorvane; sorvane.check({fifo!r})"],
         lambda done, waits_in: b"KeyboardInterrupt" in done.stderr and b"CheckError" not in done.stderr),
    ],
    ids=["python -m sorvane", "sorvane.check"],
)
def test_ctrl_c_stops_a_wait(program, ends, waits_in, tmp_path):
    fifo = str(tmp_path / "rows.csv")
    os.mkfifo(fifo)
    # Ctrl-C at its default, as at a terminal: a suite started in the
    # background (cmd &) would hand on SIGINT ignored, and Python then
    # never raises KeyboardInterrupt.
    reader = subprocess.Popen([sys.executable, *(a.format(fifo=fifo) for a in program)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        if waits_in == "read":
            # The writer opens the FIFO, sends the header and two rows, and then nothing more.
            with open(fifo, "w") as writer:
                writer.write(HEADER + "\n2,1,-70,-90,1,2,0\n1,2,-30,-10,0,1,2\n")
                writer.flush()
                time.sleep(1)
                reader.send_signal(signal.SIGINT)
                out, err = reader.communicate(timeout=60)
        else:
            # No writer ever opens the FIFO: the reader waits in its open.
            deadline = time.monotonic() + 120
            while not blocked_in_open(reader.pid):
                assert reader.poll() is None and time.monotonic() < deadline, "never waited in open"
            reader.send_signal(signal.SIGINT)
            out, err = reader.communicate(timeout=60)
    finally:
        reader.kill()
    assert ends(subprocess.CompletedProcess(program, reader.returncode, out, err), waits_in), \
        (reader.returncode, out, err)


def test_the_frame_holds_the_files_own_columns_in_their_order(tmp_path):
    # As Excel writes it in ANSI (cp1252): a time, a quoted name with a quote
    # and a separator in it, a name twice, a stale Analysis column.
    text = ('time;lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef;"say ""hi""";note;note;Analysis\r\n'
            '2026.12.01 10:00;2;1;-70;-90;1;2;0;"a;""b""";W\xe4hrung;;0\r\n')
    path = tmp_path / "ansi.csv"
    path.write_bytes(text.encode("cp1252"))
    frame = sorvane.check(path)
    assert list(frame.columns) == ["line", "time", *INPUTS, 'say "hi"', "note", "note.1", "Analysis",
                                   "Analysis1"]
    assert frame.iloc[0].tolist() == [2, "2026.12.01 10:00", 2.0, 1.0, -70.0, -90.0, 1.0, 2.0, 0.0,
                                      'a;"b"', "W\udce4hrung", "", 1, 2]
    assert frame["note"][0].encode("utf-8", "surrogateescape") == "W\xe4hrung".encode("cp1252")
    assert [str(t) for t in frame.dtypes] == ["int64", "object", *["float64"] * 7, "object", "object",
                                              "object", "int8", "int8"]


MQL = REPO / "tests/checker/mql_utf16.csv"


def test_a_utf16_file_as_mql_writes_it_is_answered_alike_by_all_four_readers():
    """MQL's FileWrite without FILE_ANSI: UTF-16LE with its mark, tabs, CRLF,
    a comment in German, Japanese and an emoji: check() gives what python -m
    sorvane writes, which is what both checkers write where they are built."""
    expected = (REPO / "tests/checker/mql_utf16.expected.csv").read_bytes()
    assert expected.startswith(b"\xff\xfe")
    module = run_module(MQL)
    assert (module.returncode, module.stdout, module.stderr) == (
        0, expected, b"python -m sorvane: 4 rows answered, 0 bad rows\n")
    for bitness in ("X64", "X86"):
        checker = os.environ.get(f"SORVANE_CHECK_{bitness}")
        if checker:
            exe = subprocess.run([REPO / "scripts/wine", checker, MQL], capture_output=True)
            assert (exe.returncode, exe.stdout) == (0, expected), bitness
    import io

    import pandas as pd
    written = pd.read_csv(io.BytesIO(expected), sep="\t", encoding="utf-16", keep_default_na=False,
                          float_precision="round_trip", dtype={"Time": str, "Symbol": str, "Comment": str})
    frame = sorvane.check(MQL)
    assert list(frame.columns) == list(written.columns)
    for name in frame.columns:
        assert frame[name].tolist() == written[name].tolist(), name
        if frame[name].dtype == np.float64:
            assert frame[name].to_numpy().tobytes() == written[name].to_numpy().tobytes(), name
    assert frame["Comment"].tolist()[:2] == ["Kauf über EMA", "売り 📉"]
    assert frame["Analysis"].tolist() == [1, 2, 0, 1]


def _big(variant):
    """About 12 MB of rows as variant asks, so that check() reads a file in
    parts, one a thread, where one reading would give the same rows."""
    rows = [f"2026.12.01 {i % 24:02d}:00;{1 + i % 997 / 1000:.5f};{1 + i % 991 / 1000:.5f};"
            f"-{i % 97}.5;-{i % 89}.25;1.0001;1.0002;{i % 7}.5;note {i}" for i in range(200_000)]
    header = "time;lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef;note"
    if variant == "decimal commas, blank lines, CRLF and a mark":
        rows = [r.replace(".", ",") for r in rows]
        rows[70_000:70_000] = ["", ";;;;", ""]
        return ("\ufeff" + header + "\r\n" + "\r\n".join(rows) + "\r\n").encode()
    if variant == "a bad row in the middle":
        rows[123_456] = rows[123_456].replace("-", "x", 1)
    if variant == "a cell spanning lines in each part":
        for at in range(0, len(rows), 20_000):
            rows[at] = rows[at].replace("note ", '"note ') + ' two\nlines"'
    if variant == "decimal commas after decimal points":
        rows[150_000] = rows[150_000].replace(".", ",")
    text = header + "\n" + "\n".join(rows) + "\n"
    if variant == "UTF-16LE":
        return b"\xff\xfe" + text.encode("utf-16-le")
    return text.encode()


@pytest.mark.parametrize("variant", [
    "plain", "decimal commas, blank lines, CRLF and a mark", "a bad row in the middle",
    "a cell spanning lines in each part", "decimal commas after decimal points", "UTF-16LE"])
def test_a_large_file_gives_what_one_reading_gives(variant, tmp_path):
    path = tmp_path / "big.csv"
    path.write_bytes(_big(variant))
    assert path.stat().st_size > 10_000_000

    def read(source):
        try:
            return sorvane.check(source), None
        except sorvane.CheckError as error:
            return error.frame, str(error)

    in_parts = read(path)
    import io
    saved = sys.stdin
    sys.stdin = io.TextIOWrapper(io.BytesIO(path.read_bytes()))
    try:
        at_once = read("-")  # a stream is read in one piece
    finally:
        sys.stdin = saved
    assert in_parts[1] == at_once[1]
    assert in_parts[0].equals(at_once[0])
    assert (in_parts[1] is None) == (variant in ("plain", "decimal commas, blank lines, CRLF and a mark",
                                                 "a cell spanning lines in each part", "UTF-16LE"))
