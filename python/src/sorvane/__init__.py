"""The Sorvane trading signal, with the answers of Sorvane.dll bit for bit.

analysis and analysis1 are numpy ufuncs answering what the DLL's Analysis and
Analysis1 exports answer; analyze answers a pandas DataFrame; check reads a
file as sorvane-check does. python -m sorvane is sorvane-check itself.
"""

from sorvane._check import CheckError, check
from sorvane._frame import analyze
from sorvane._native import analysis, analysis1, use_vector_path, vector_path, vector_paths

__all__ = [
    "CheckError",
    "analysis",
    "analysis1",
    "analyze",
    "check",
    "use_vector_path",
    "vector_path",
    "vector_paths",
]
