from typing import Final

import numpy as np
import pandas as pd

analysis: Final[np.ufunc]
analysis1: Final[np.ufunc]

def analyze(frame: pd.DataFrame) -> pd.DataFrame: ...
def vector_paths() -> tuple[str, ...]: ...
def vector_path() -> str: ...
def use_vector_path(name: str) -> str: ...

__all__: list[str]
