"""The ufuncs answer exactly and raise nothing with denormals-are-zero,
flush-to-zero, rounding toward zero and every exception unmasked in the
calling thread, on inputs of every type they take, and leave that
environment as they found it, and so does analyze on pandas' nullable
types; numpy's own < does not. Each run is a child
process (fp_environment.py), so a trap fails the test instead of ending
pytest."""

import json
import pathlib
import platform
import signal
import subprocess
import sys

import pytest

import sorvane
from fp_environment import NULLABLE_CODES

HERE = pathlib.Path(__file__).parent

pytestmark = pytest.mark.skipif(
    platform.machine() != "x86_64" or platform.libc_ver()[0] != "glibc",
    reason="the test helper sets the x87 and SSE control words through glibc on x86-64",
)


def run(what):
    return subprocess.run(
        [sys.executable, str(HERE / "fp_environment.py"), what],
        capture_output=True, text=True, cwd=HERE,
    )


def test_same_answers_no_trap_environment_unchanged():
    result = run("sorvane")
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["same"] and report["calls"] >= 8
    # Every frame on every path: the nullable integers as their nearest doubles.
    assert report["frames"] == [NULLABLE_CODES, NULLABLE_CODES, [1, 0, 0, 1], [1, 0, 1, 1]] * len(sorvane.vector_paths())
    assert report["after"] == report["set"]
    assert report["set"]["mxcsr"] & 0x1F80 == 0 and report["set"]["mxcsr"] & 0xE040 == 0xE040
    assert report["set"]["x87 control"] & 0x0C3F == 0x0C00


def test_control_numpy_less_answers_wrongly_under_daz():
    result = run("numpy-less-subnormal")
    assert result.returncode == 0, result.stderr
    # 0 < 5e-324 is true, but denormals-are-zero reads the subnormal as 0.
    assert set(json.loads(result.stdout)["less"]) == {False}


def test_control_numpy_less_traps_on_a_signalling_nan():
    result = run("numpy-less-snan")
    assert result.returncode == -signal.SIGFPE, (result.returncode, result.stdout, result.stderr)
