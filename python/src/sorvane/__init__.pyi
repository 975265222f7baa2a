import os
from typing import Final

import numpy as np
import pandas as pd

analysis: Final[np.ufunc]
analysis1: Final[np.ufunc]

class CheckError(ValueError):
    messages: str
    frame: pd.DataFrame
    def __init__(self, messages: str, frame: pd.DataFrame) -> None: ...

def analyze(frame: pd.DataFrame) -> pd.DataFrame: ...
def check(path: str | bytes | os.PathLike[str] | os.PathLike[bytes], *, all_errors: bool = ...) -> pd.DataFrame: ...
def vector_paths() -> tuple[str, ...]: ...
def vector_path() -> str: ...
def use_vector_path(name: str) -> str: ...

__all__: list[str]
