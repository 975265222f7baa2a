"""The package as a user gets it: the sdist holds what the build needs and
says what the package needs; the sdist and the wheel come out byte for byte
the same from a clone in another folder; the wheel, and pip install . from a
checkout, install into fresh virtual environments and answer there; and the
sources use nothing that the lowest Python or numpy they claim lacks."""

import ast
import os
import pathlib
import re
import subprocess
import sys
import tarfile
import tomllib
import zipfile
from email.parser import HeaderParser

import pytest

from conftest import DIST_DIR, REPO

VERSION = (REPO / "VERSION").read_text().strip()
PROJECT = tomllib.loads((REPO / "pyproject.toml").read_text())["project"]
WERROR = "setup-args=-Dwerror=true"  # as python/test.sh builds


def the_file(directory, pattern):
    found = sorted(directory.glob(pattern))
    assert len(found) == 1, f"expected one {pattern} in {directory}, found {found}"
    return found[0]


def clean_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "SORVANE_", "PIP_"))}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return env


def fresh_venv(where):
    """A virtual environment of Debian's Python taking numpy, pandas and the
    build tools from the system; its python."""
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", where], check=True)
    return where / "bin/python"


def pip_install(python, *what, cwd=None):
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", "--no-cache-dir",
                    "--no-build-isolation", *what], check=True, capture_output=True, cwd=cwd,
                   env=clean_env())


ANSWERS = (
    "import pandas as pd, sorvane\n"
    "print(sorvane.__version__, sorvane.__file__)\n"
    "print(sorvane.analysis([2, 1, 0], [1, 2, 0], [-70, -30, 0], [-90, -10, 0],"
    " [1, 0, 0], [2, 1, 0], [0, 2, 0]).tolist())\n"
    "frame = pd.DataFrame({'lineA': [2.0], 'lineB': [1.0], 'levelA': [-70.0], 'levelB': [-90.0],"
    " 'lowerRef': [1.0], 'pivot': [2.0], 'upperRef': [0.0]})\n"
    "print(sorvane.analyze(frame).values.tolist())\n"
)


def assert_answers(python, venv, cwd):
    result = subprocess.run([python, "-c", ANSWERS], capture_output=True, text=True, cwd=cwd,
                            env=clean_env(), check=True)
    (version, location), direct, frame = (line.split() if " /" in line else line
                                          for line in result.stdout.splitlines())
    assert version == VERSION
    assert pathlib.Path(location).is_relative_to(venv)
    assert (direct, frame) == ("[1, 2, 0]", "[[1, 2]]")


def test_the_sdist_holds_what_the_build_needs_and_says_what_the_package_needs():
    sdist = the_file(DIST_DIR, "sorvane-*.tar.gz")
    assert sdist.name == f"sorvane-{VERSION}.tar.gz"
    with tarfile.open(sdist) as archive:
        names = {n.split("/", 1)[1] for n in archive.getnames() if "/" in n}
        info = HeaderParser().parsestr(archive.extractfile(f"sorvane-{VERSION}/PKG-INFO").read().decode())
    checker = (REPO / "check/sources.txt").read_text().split()
    # python/README.md, check()'s and python -m sorvane's help point to docs/.
    needed = ["pyproject.toml", "meson.build", "VERSION", "LICENSE", "python/README.md",
              "docs/python.md", "docs/checker.md", "docs/design.md", "signal/signal_rule.h",
              "signal/signal_levels.h", "signal/rule.txt", "check/sources.txt",
              "check/dependencies.txt", "cmake/warnings.txt", "cmake/prefix_maps.txt",
              "cmake/version.h.in",
              *(f"check/{name}" for name in checker),
              *(str(p.relative_to(REPO)) for p in (REPO / "python/native").iterdir() if p.is_file()),
              *(str(p.relative_to(REPO)) for p in (REPO / "python/src/sorvane").iterdir())]
    assert [n for n in needed if n not in names] == []
    assert [n for n in names if re.match(r"(build|dist|\.mesonpy[^/]*)(/|$)", n)] == []
    assert (info["Name"], info["Version"]) == ("sorvane", VERSION)
    assert info["Requires-Python"] == PROJECT["requires-python"]
    assert info.get_all("Requires-Dist")[0] == "numpy>=1.24"  # no upper bound
    assert "MIT" in info["License"] and info["Description-Content-Type"] == "text/markdown"
    # The package's own short description, not the project's README.
    assert info["Summary"] and info.get_payload().strip() == (REPO / "python/README.md").read_text().strip()


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    """A clone of this commit in a longer folder, whose path holds a space."""
    where = tmp_path_factory.mktemp("packaging") / "another clone" / "at a longer path"
    subprocess.run(["git", "clone", "-q", "--no-hardlinks", REPO, where], check=True)
    commit = subprocess.run(["git", "-C", REPO, "rev-parse", "HEAD"], capture_output=True, text=True,
                            check=True).stdout.strip()
    subprocess.run(["git", "-C", where, "checkout", "-q", commit], check=True)
    return where


def test_a_clone_in_another_folder_gives_the_same_sdist_and_wheel(clone, tmp_path):
    # The package under test was built from this commit; a work tree with
    # changes not yet committed gives another sdist.
    out = tmp_path / "dist"
    subprocess.run([REPO / "python/dist.sh", clone, out, f"--config-setting={WERROR}"], check=True,
                   env=clean_env())
    for pattern in ("sorvane-*.tar.gz", "sorvane-*.whl"):
        built, reference = the_file(out, pattern), the_file(DIST_DIR, pattern)
        assert built.name == reference.name
        assert built.read_bytes() == reference.read_bytes(), pattern
    with zipfile.ZipFile(the_file(out, "sorvane-*.whl")) as wheel:
        native = wheel.read(next(n for n in wheel.namelist() if n.startswith("sorvane/_native")))
    assert str(tmp_path).encode() not in native and b"another clone" not in native


def test_the_wheel_installs_into_a_fresh_environment_and_answers(tmp_path):
    wheel = the_file(DIST_DIR, "sorvane-*.whl")
    python = fresh_venv(tmp_path / "venv")
    pip_install(python, wheel)
    assert_answers(python, tmp_path / "venv", tmp_path)
    installed = tmp_path / "venv/lib" / f"python{sys.version_info.major}.{sys.version_info.minor}"
    for typed in ("py.typed", "__init__.pyi"):
        assert (installed / "site-packages/sorvane" / typed).is_file()
    command = subprocess.run([python, "-m", "sorvane", REPO / "samples/signals.csv"],
                             capture_output=True, text=True, cwd=tmp_path, env=clean_env())
    assert command.returncode == 0, command.stderr
    assert command.stdout.splitlines()[1] == "2,2,1,-70,-90,1,2,0,1,2"


def test_pip_install_dot_in_a_checkout_installs_and_answers(clone, tmp_path):
    python = fresh_venv(tmp_path / "venv")
    pip_install(python, f"--config-settings={WERROR}", ".", cwd=clone)
    assert_answers(python, tmp_path / "venv", tmp_path)


def _lowest(requirement):
    return tuple(int(part) for part in re.fullmatch(r">=(\d+(?:\.\d+)*)", requirement).group(1).split("."))


def test_the_python_files_parse_as_the_lowest_python_claimed():
    # ast takes the grammar of an older Python: positional-only parameters
    # need 3.8, match statements 3.10, and so on.
    lowest = _lowest(PROJECT["requires-python"])
    assert lowest >= (3, 8)  # analysis(lineA, ..., upperRef, /, ...) takes positional-only inputs
    for source in sorted((REPO / "python/src/sorvane").glob("*.py*")):
        tree = ast.parse(source.read_text(), str(source), feature_version=lowest[:2])
        if source.suffix == ".py" and lowest < (3, 10):
            assert not _annotations_evaluated_too_new(tree), (
                f"{source.name}: an annotation such as list[str] or X | None is evaluated at run "
                "time before Python 3.10 unless the module has from __future__ import annotations"
            )


def _annotations_evaluated_too_new(tree):
    """The annotations in tree that an interpreter older than 3.10 would fail
    to evaluate (builtin generics before 3.9, X | Y before 3.10), unless the
    module postpones their evaluation."""
    postponed = any(
        isinstance(node, ast.ImportFrom) and node.module == "__future__"
        and any(alias.name == "annotations" for alias in node.names)
        for node in tree.body
    )
    if postponed:
        return []
    annotations = []
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            arguments = node.args.posonlyargs + node.args.args + node.args.kwonlyargs
            arguments += [a for a in (node.args.vararg, node.args.kwarg) if a is not None]
            annotations += [a.annotation for a in arguments if a.annotation is not None]
            annotations += [node.returns] if node.returns is not None else []
        elif isinstance(node, ast.AnnAssign):
            annotations.append(node.annotation)
    builtin_generics = {"list", "dict", "tuple", "set", "frozenset", "type"}
    return [
        ast.unparse(annotation) for annotation in annotations for part in ast.walk(annotation)
        if (isinstance(part, ast.BinOp) and isinstance(part.op, ast.BitOr))
        or (isinstance(part, ast.Subscript) and isinstance(part.value, ast.Name)
            and part.value.id in builtin_generics)
    ]


# What numpy 2.0 removed or made private (its migration guide and release
# notes), as the words that would name it in the native sources or in Python.
NUMPY2_REMOVED_C = [
    "legacy_inner_loop_selector", "type_resolver", "->types", "->ntypes", "->functions", "->data",
    "->elsize", "->alignment", "->subarray", "->fields", "->names", "->f->", "PyArray_GetCastFunc",
    "PyUFunc_GenericFunction", "PyUFunc_SetUsesArraysAsData", "PyArray_SetNumericOps",
    "PyArray_GetNumericOps", "PyArray_SetStringFunction", "NPY_MAXDIMS", "NPY_MAXARGS", "NPY_NTYPES",
    "npy_interrupt.h", "noprefix.h", "old_defines.h", "PyUFunc_GetPyVals", "PyUFunc_checkfperr",
    "PyArray_REFCNT", "NPY_REFCOUNT", "PyArray_MoveInto", "PyArray_CastTo", "PyArray_CastAnyTo",
    "PyArray_FillObjectArray", "PyArray_ScalarFromObject", "MapIter", "NPY_CHAR", "PyArray_CGT",
]
NUMPY2_REMOVED_PY = [
    "np.float_", "np.complex_", "np.NaN", "np.Inf", "np.NINF", "np.PINF", "np.infty", "np.string_",
    "np.unicode_", "np.cast", "np.find_common_type", "np.round_", "np.product", "np.alltrue",
    "np.sometrue", "np.core", "np.mat", "np.issubclass_", "np.sctypes", "np.obj2sctype",
]


@pytest.mark.parametrize("where, words", [("python/native", NUMPY2_REMOVED_C),
                                          ("python/src/sorvane", NUMPY2_REMOVED_PY)])
def test_the_sources_use_nothing_numpy_2_removed(where, words):
    for source in sorted(p for p in (REPO / where).iterdir() if p.is_file()):
        text = source.read_text()
        used = [w for w in words if re.search(re.escape(w) + r"(?![\w])", text)]
        assert used == [], source
