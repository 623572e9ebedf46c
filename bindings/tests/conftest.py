"""Shared helpers of the binding tests.

Loading a second module changes what every module returns (the type table is shared by the
whole interpreter), so tests that load the test module, or that need a fresh interpreter, run
their code in a subprocess through `run_python`.
"""

import os
import subprocess
import sys
import textwrap

import pytest


def _module_path():
    paths = [p for p in (os.environ.get("MIVRA_TEST_MODULE_DIR"),) if p]
    paths += [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    return os.pathsep.join(paths)


@pytest.fixture
def run_python():
    """Runs a snippet in a fresh interpreter that sees the shipped and the test-only modules.
    Returns the completed process; the snippet's failures are the caller's to assert. No clock
    bounds it (a sanitizer build runs many times slower): ctest's own timeout catches a hang."""

    def run(code):
        env = dict(os.environ, PYTHONPATH=_module_path())
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                              capture_output=True, text=True)

    return run


@pytest.fixture
def test_module_dir():
    path = os.environ.get("MIVRA_TEST_MODULE_DIR")
    if not path:
        pytest.skip("MIVRA_TEST_MODULE_DIR is not set (run through ctest)")
    return path


@pytest.fixture
def bundle_beside_good_model(tmp_path):
    """Writes bundle B (its config.mivra and Good.mivra, `G: x is Int: 41 + 1`) under
    tmp_path/bundles. Given the name of another file of B, returns the bundles directory,
    Good.mivra's path and that file's path, for the caller to write."""

    def make(name):
        bundle = tmp_path / "bundles" / "B"
        bundle.mkdir(parents=True)
        (bundle / "config.mivra").write_text('config is BundleConfig:\n    name: "B"\n')
        good = bundle / "Good.mivra"
        good.write_text("G:\n    x is Int: 41 + 1\n")
        return tmp_path / "bundles", good, bundle / name

    return make
