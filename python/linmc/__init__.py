"""linmc from Python: check linear discrete-time systems against temporal-logic claims.

    import linmc
    result = linmc.check("examples/double_integrator.lmc")
    print(result.verdict)

The checker runs in this process (linmc._core); docs/python.md describes the API.
"""

from ._check import check
from ._errors import DescriptionError, Error, LinmcWarning, ResourceLimitError
from ._result import AtomTrace, CheckWarning, Counterexample, Result
from ._system import System

from ._core import version as __version__

__all__ = [
    "AtomTrace",
    "CheckWarning",
    "Counterexample",
    "DescriptionError",
    "Error",
    "LinmcWarning",
    "ResourceLimitError",
    "Result",
    "System",
    "check",
]
