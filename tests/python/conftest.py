"""Shared fixtures of the Python tests: the build folder they test (the release
build of this tree, or $TOLVANE_BUILD_DIR) and its executable."""
import os
import pathlib
import sys

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("TOLVANE_BUILD_DIR", SOURCE_DIR / "build" / "release"))
EXECUTABLE = BUILD_DIR / "tolvane"

# The module of the build, imported as a notebook would after installing it.
sys.path.insert(0, str(BUILD_DIR / "python"))


@pytest.fixture(scope="session")
def executable():
    if not EXECUTABLE.exists():
        pytest.fail(f"{EXECUTABLE} is not built: cmake --build --preset release")
    return EXECUTABLE
