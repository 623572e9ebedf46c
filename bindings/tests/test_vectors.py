"""Every vector type of every module, misused from Python: each access that would reach memory
the vector does not hold raises a Python error instead, and the interpreter carries on to a
normal exit. Each module runs in its own interpreter, so that a crash would show as its exit."""

import pytest

MODULES = ["kernelmod", "mechanicsmod", "linearmod", "spatialmod", "transmissionmod", "manipulatormod",
           "carriagemod", "groundmod", "robotdescmod", "appearancemod", "testbedmod", "testbedonlymod"]

SWEEP = """
import importlib
module = importlib.import_module({module!r})
vectors = [cls for name, cls in sorted(vars(module).items())
           if isinstance(cls, type) and hasattr(cls, "pop_back")]
assert vectors
for cls in vectors:
    v = cls()
    for name, call in (("pop_back", v.pop_back), ("back", v.back), ("front", v.front), ("pop", v.pop),
                       ("[0]", lambda: v[0]), ("[-1]", lambda: v[-1]), ("del [0]", lambda: v.__delitem__(0))):
        try:
            call()
        except IndexError:
            continue
        raise AssertionError(cls.__name__ + " " + name + " did not raise")
    offered = [op for op in ("iterator", "begin", "end", "rbegin", "rend", "insert", "erase", "get_allocator")
               if hasattr(v, op)]
    assert not offered, (cls.__name__, offered)
    assert list(v) == [] and not v
print(len(vectors))
"""


@pytest.mark.parametrize("module", MODULES)
def test_vector_misuse_raises_and_the_interpreter_exits_normally(run_python, test_module_dir, module):
    done = run_python(SWEEP.format(module=module))
    assert (done.returncode, done.stderr) == (0, "")
    assert int(done.stdout) > 0
