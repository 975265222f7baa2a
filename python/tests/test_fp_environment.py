"""The package answers exactly and raises nothing in a hostile
floating-point environment (x86-64: denormals-are-zero, flush-to-zero,
rounding toward zero and every exception unmasked; AArch64: FPCR.FZ, default
NaN, rounding toward zero) on inputs of every type, analyze on pandas'
nullable types too, and leaves that environment as it found it; numpy's own
< does not. A call on numpy arrays leaves every status flag as it found it,
one through the bare ufunc its control settings. The first calls after
import, on pandas' objects among them, run with every exception trapping.
Each run is a child process (fp_environment.py), so a trap fails the test
instead of ending pytest."""

import json
import pathlib
import platform
import signal
import subprocess
import sys

import pytest

import sorvane
from conftest import PATHS, runnable
from fp_environment import NULLABLE_CODES, ROUNDINGS

HERE = pathlib.Path(__file__).parent

pytestmark = pytest.mark.skipif(
    platform.machine() not in ("x86_64", "aarch64") or platform.libc_ver()[0] != "glibc",
    reason="the test helper sets the floating-point environment through glibc on x86-64 and AArch64",
)


def run(*what):
    result = subprocess.run(
        [sys.executable, str(HERE / "fp_environment.py"), *what],
        capture_output=True, text=True, cwd=HERE,
    )
    assert result.returncode == 0, (result.returncode, result.stderr)
    return json.loads(result.stdout)


def test_same_answers_no_trap_environment_unchanged():
    report = run("sorvane")
    assert report["same"] and report["calls"] >= 8
    # Every frame on every path: the nullable integers as their nearest doubles.
    assert report["frames"] == [NULLABLE_CODES, NULLABLE_CODES, [1, 0, 0, 1], [1, 0, 1, 1]] * len(sorvane.vector_paths())
    assert report["hostile"] and report["after"] == report["set"]


@pytest.mark.parametrize("path", [runnable(p) for p in ("scalar", *PATHS)])
def test_widening_is_exact_in_every_rounding_mode(path):
    # Every type's edge and random values, bit for bit, with DAZ and FTZ (FZ)
    # and every exception unmasked: +0 stays +0 and -0 stays -0 rounding
    # downward, ties go to even rounding toward zero or upward, and no
    # status flag is left set.
    report = run("widen", path)
    assert report["path"] == path
    assert report["wrong"] == []
    assert sorted(e["rounding"] for e in report["environments"]) == sorted(ROUNDINGS)
    for environment in report["environments"]:
        assert environment["hostile"] and environment["after"] == environment["set"]


def test_a_call_on_arrays_leaves_every_flag_and_the_ufunc_every_control():
    # Every flag raised beforehand: the native pass over numpy arrays leaves
    # them all; numpy clears some of them around any ufunc (it reads them for
    # its warnings), and leaves the controls as they were.
    report = run("flags")
    assert report["same"]
    assert report["native"] == report["set"]
    set_controls, native_controls, ufunc_controls = report["controls"]
    assert set_controls == native_controls == ufunc_controls


def test_the_first_calls_import_nothing_and_trap_nothing():
    # An import inside a call (of pandas' objects' helper) ran float
    # arithmetic under the caller's traps.
    report = run("first-call")
    if not report["traps"]:
        pytest.skip("this processor raises no floating-point trap")
    assert report["codes"] == [[2, 1, 0], [1, 2, 0], [1, 0], [1, 2]]


def test_control_numpy_less_answers_wrongly_under_daz():
    # 0 < 5e-324 is true, but denormals-are-zero reads the subnormal as 0.
    report = run("numpy-less-subnormal")
    assert report["hostile"] and set(report["less"]) == {False}


def test_control_numpy_less_traps_on_a_signalling_nan():
    result = subprocess.run([sys.executable, str(HERE / "fp_environment.py"), "numpy-less-snan"],
                            capture_output=True, text=True, cwd=HERE)
    if result.returncode == 0 and platform.machine() != "x86_64":
        pytest.skip("this processor raises no floating-point trap")
    assert result.returncode == -signal.SIGFPE, (result.returncode, result.stdout, result.stderr)
