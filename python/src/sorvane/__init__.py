"""The Sorvane trading signal, with the answers of Sorvane.dll bit for bit.

analysis and analysis1 answer what the DLL's Analysis and Analysis1 exports
answer, over numpy arrays and whatever speaks numpy's protocols; analyze
answers a pandas DataFrame; check reads a file as sorvane-check does.
python -m sorvane is sorvane-check itself.

Every module is imported here, none of them importing pandas, so that a
call imports nothing.
"""

from sorvane._check import CheckError, check
from sorvane._frame import analyze
from sorvane._native import VERSION as __version__
from sorvane._native import vector_path, vector_paths
from sorvane._signal import analysis, analysis1, use_vector_path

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
