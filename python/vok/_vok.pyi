# The extension module: the C-style functions and constants (see
# docs/python.md); typed loosely, every name as Any.
from typing import Any

def __getattr__(name: str) -> Any: ...
