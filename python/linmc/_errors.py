"""The exceptions and the warning category of the package."""

from __future__ import annotations


class Error(Exception):
    """A check that ended without a verdict."""


class DescriptionError(Error):
    """An error in the description: a syntax error or a statement the language refuses.

    line is the line of the statement (1-based; None when the error names no
    line, as for an error found once the check has started), statement the
    text of that line, message the checker's message without the "Error: "
    prefix.
    """

    def __init__(self, message: str, line: int | None = None, statement: str | None = None):
        self.message = message
        self.line = line
        self.statement = statement
        where = f" (line {line}: {statement})" if line is not None and statement else (
            f" (line {line})" if line is not None else "")
        super().__init__(message + where)


class ResourceLimitError(Error):
    """The check would exceed one of the checker's limits (size, horizon, search) or memory."""

    def __init__(self, message: str):
        self.message = message
        super().__init__(message)


class LinmcWarning(UserWarning):
    """A warning of a check (also kept in Result.warnings)."""
