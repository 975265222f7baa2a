"""wheel.py --version V --out DIR FILE...: writes DIR/sorvane-V-TAG.whl holding
the package's FILEs (its Python files and native module, each named by its
path) as sorvane/NAME, for the Python running this script.

The bytes depend on nothing but the files: entries sorted, fixed times and
modes, one compression level."""

import argparse
import base64
import hashlib
import importlib.machinery
import pathlib
import sys
import sysconfig
import zipfile

NAME = "sorvane"
TIME = (2000, 1, 1, 0, 0, 0)


def tag() -> str:
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{python}-{platform}"


def metadata(version: str) -> str:
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {version}\n"
        "Summary: The Sorvane trading signal as numpy ufuncs, with the answers of Sorvane.dll\n"
        f"Requires-Python: =={sys.version_info.major}.{sys.version_info.minor}.*\n"
        "Requires-Dist: numpy>=1.24,<2\n"
    )


def wheel_file() -> str:
    return f"Wheel-Version: 1.0\nGenerator: sorvane wheel.py\nRoot-Is-Purelib: false\nTag: {tag()}\n"


def record_line(path: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}\n"


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("files", type=pathlib.Path, nargs="+")
    args = parser.parse_args()

    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
    files = sorted(args.files, key=lambda p: p.name)
    if not any(p.name == "_native" + suffix for p in files):
        sys.exit(f"wheel.py: no _native{suffix} for this Python among the files")
    entries = [(f"{NAME}/{p.name}", p.read_bytes()) for p in files]
    info = f"{NAME}-{args.version}.dist-info"
    entries += [(f"{info}/METADATA", metadata(args.version).encode()),
                (f"{info}/WHEEL", wheel_file().encode())]
    record = "".join(record_line(path, data) for path, data in entries) + f"{info}/RECORD,,\n"
    entries.append((f"{info}/RECORD", record.encode()))

    args.out.mkdir(parents=True, exist_ok=True)
    for old in args.out.glob("*.whl"):
        old.unlink()
    target = args.out / f"{NAME}-{args.version}-{tag()}.whl"
    with zipfile.ZipFile(target, "w") as archive:
        for path, data in entries:
            entry = zipfile.ZipInfo(path, TIME)
            entry.create_system = 3
            entry.external_attr = (0o100755 if path.endswith(suffix) else 0o100644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data, compresslevel=9)
    print(target)


if __name__ == "__main__":
    main()
