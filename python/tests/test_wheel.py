"""The wheel: the same bytes from two clones at different paths, and it
installs without an index into a fresh virtual environment that takes numpy
from the system, and answers there."""

import os
import shutil
import subprocess
import sys
import zipfile

from conftest import REPO, WHEEL_DIR


def the_wheel(directory):
    wheels = sorted(directory.glob("sorvane-*.whl"))
    assert len(wheels) == 1, f"expected one wheel in {directory}, found {wheels}"
    return wheels[0]


def clean_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "SORVANE_"))}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return env


def clone(target):
    """The work tree's files as git sees them (committed or not), at target."""
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=REPO, capture_output=True, check=True,
    ).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = REPO / name
        if source.is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target / name)


def test_two_clones_at_different_paths_build_the_same_wheel(tmp_path):
    built = []
    for where in ("a", "another/clone/at/a/longer/path"):
        source = tmp_path / where
        clone(source)
        for command in (["cmake", "--preset", "python"],
                        ["cmake", "--build", "--preset", "python", "--target", "wheel", "-j8"]):
            subprocess.run(command, cwd=source, check=True, capture_output=True, env=clean_env())
        built.append(the_wheel(source / "build/python/python/wheel"))
    assert built[0].name == built[1].name
    assert built[0].read_bytes() == built[1].read_bytes()
    with zipfile.ZipFile(built[0]) as archive:
        native = [n for n in archive.namelist() if n.startswith("sorvane/_native")]
        assert str(tmp_path).encode() not in archive.read(native[0])


def test_installs_into_a_fresh_environment_and_answers(tmp_path):
    wheel = the_wheel(WHEEL_DIR)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    python = venv / "bin/python"
    subprocess.run([python, "-m", "pip", "install", "--no-index", wheel],
                   check=True, capture_output=True, env=clean_env())
    session = (
        "import pathlib, numpy as np, pandas as pd, sorvane\n"
        "print(pathlib.Path(sorvane.__file__).parent)\n"
        "print(sorvane.analysis([2, 1, 0], [1, 2, 0], [-70, -30, 0], [-90, -10, 0],"
        " [1, 0, 0], [2, 1, 0], [0, 2, 0]).tolist())\n"
        "frame = pd.DataFrame({'lineA': [2.0], 'lineB': [1.0], 'levelA': [-70.0], 'levelB': [-90.0],"
        " 'lowerRef': [1.0], 'pivot': [2.0], 'upperRef': [0.0]})\n"
        "print(sorvane.analyze(frame).values.tolist())\n"
    )
    result = subprocess.run([python, "-c", session], capture_output=True, text=True,
                            cwd=tmp_path, env=clean_env(), check=True)
    location, direct, frame = result.stdout.splitlines()
    installed = venv / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}"
    assert location == str(installed / "site-packages/sorvane")
    assert (direct, frame) == ("[1, 2, 0]", "[[1, 2]]")
    for typed in ("py.typed", "__init__.pyi"):
        assert (installed / "site-packages/sorvane" / typed).is_file()
    command = subprocess.run([python, "-m", "sorvane", REPO / "samples/signals.csv"],
                             capture_output=True, text=True, cwd=tmp_path, env=clean_env())
    assert command.returncode == 0, command.stderr
    assert command.stdout.splitlines()[1] == "2,2,1,-70,-90,1,2,0,1,2"
