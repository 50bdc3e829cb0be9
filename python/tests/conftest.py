import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(autouse=True)
def hermetic(monkeypatch):
    # The checker reads no switches of its own from the environment here.
    for name in list(os.environ):
        if name.startswith("LINMC_") and name != "LINMC_BINARY":
            monkeypatch.delenv(name)
