import os
from typing import Any, Final, Protocol

import numpy as np
import pandas as pd

__version__: Final[str]

class _Signal(Protocol):
    ufunc: np.ufunc
    def __call__(
        self, lineA: Any, lineB: Any, levelA: Any, levelB: Any, lowerRef: Any, pivot: Any,
        upperRef: Any, /, out: Any = ..., *, where: Any = ..., **kwargs: Any,
    ) -> Any: ...

analysis: Final[_Signal]
analysis1: Final[_Signal]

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
