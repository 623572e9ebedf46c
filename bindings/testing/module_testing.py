"""Fixtures and helpers shared by the bundle modules' test suites. A suite's conftest.py imports
them (`from module_testing import *`); CTest puts this directory on PYTHONPATH beside the
modules (mivra_add_bundle_module).

Loading a module changes what every module returns (the type table is shared by the whole
interpreter), so tests that depend on which modules are loaded, or in which order, run their
code in a fresh interpreter through `run_python`."""

import ctypes
import os
import re
import subprocess
import sys
import textwrap

import pytest

__all__ = ["run_python", "check_python", "module_library", "dynamic_symbols", "unexpected_exports",
           "expect_exports", "proxy_classes", "register_through_exports"]


@pytest.fixture
def run_python():
    """Runs a snippet in a fresh interpreter with this process's PYTHONPATH; returns the
    completed process. No clock bounds it: ctest's own timeout catches a hang."""

    def run(code):
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=dict(os.environ),
                              capture_output=True, text=True)

    return run


@pytest.fixture
def check_python(run_python):
    """Runs a snippet that must end by printing "ok"; its failure output is the assertion's."""

    def check(code):
        done = run_python(code)
        assert done.returncode == 0, done.stderr
        assert done.stdout == "ok\n", done.stdout + done.stderr

    return check


def module_library(name):
    """The path of the extension module `name` (e.g. "_linearmod")."""
    return __import__(name).__file__


def dynamic_symbols(path):
    """The defined symbols of a shared object's dynamic symbol table (`nm -D`), name -> type."""
    listing = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                             check=True).stdout
    symbols = {}
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = parts[1]
    return symbols


def unexpected_exports(extension):
    """What the extension module exports beside PyInit_<extension>, the registration function of
    each bundle it carries and those bundles' method bindings
    (`<Pkg>[__<Ns>...]_<Class>_wrapper_<method>`). The linker's own symbols (__bss_start, _edata,
    _end) are no exception: the module's version script keeps them local too."""
    symbols = dynamic_symbols(module_library(extension))
    bundles = [name[:-len("_register_factories")] for name, kind in symbols.items()
               if kind == "T" and name.endswith("_register_factories")]
    binding = re.compile(r"(%s)(_register_factories|(__[A-Za-z0-9]+)*_[A-Za-z0-9]+_wrapper_\w+)"
                         % "|".join(bundles)) if bundles else None
    return sorted(name for name, kind in symbols.items()
                  if not (kind == "T" and (name == "PyInit_" + extension
                                           or binding and binding.fullmatch(name))))


def expect_exports(extension, present, absent=()):
    """The extension module exports each of `present` as a function ("T"), none of `absent`, and
    nothing but its init function, registration functions and method bindings: no member-method
    table or factory function of the generated code, no class, no template instance."""
    symbols = dynamic_symbols(module_library(extension))
    for name in present:
        assert symbols.get(name) == "T", name
    for name in absent:
        assert name not in symbols
    assert not [s for s in symbols if "__methodMap" in s or "__factory__create" in s]
    assert unexpected_exports(extension) == []


def proxy_classes(module):
    """The module's proxy classes of model classes, by Python name."""
    import kernelmod
    return {n: v for n, v in vars(module).items()
            if isinstance(v, type) and issubclass(v, kernelmod.Object)}


def register_through_exports(extension, bundles, context):
    """Calls `<bundle>_register_factories` of each bundle on the kernelmod.EvaluatorContext
    `context` the way a caller outside the system does: the extension's exported symbols, found
    with ctypes, called with the context's address."""
    library = ctypes.CDLL(module_library(extension))
    for bundle in bundles:
        function = getattr(library, bundle + "_register_factories")
        function.argtypes = [ctypes.c_void_p]
        function.restype = None
        function(int(context.this))
