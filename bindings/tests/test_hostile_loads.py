"""Model text that a load cannot finish: Python sees numbered errors in the context, or the
documented RuntimeError naming the path, never another exception; a text that memory cannot hold
as an argument raises MemoryError."""

import ast
import os
import subprocess
import sys

import pytest

import kernelmod as km
from test_vectors import MODULES


def errors(context):
    return [(e.getErrorCode(), e.getLine(), e.getColumn()) for e in context.getErrors()]


def doubling_models(levels):
    text = "T0:\n  x is Real: 1\n"
    for i in range(1, levels + 1):
        text += f"T{i}:\n  a is T{i - 1}\n  b is T{i - 1}\n"
    return text


@pytest.mark.parametrize("text, expected", [
    ("M:\n  a is Real: 1\n  b is Real: a.x + 1\n", [(20004, 3, 16), (30002, 3, 16)]),
    ('import "' + "a" * 300 + '.urdf" as R\nM:\n  b is Real: 1.5\n', [(10023, 1, 8)]),
    (doubling_models(22), [(30004, 66, 1)]),
    ("".join(f"v{i} is Int: v{i + 1}\n" for i in range(10000)) + "v10000 is Int: 1\nM:\n"
     "  b is Int: v0\n", [(30002, 4000, 15)]),
    ("a is Int: b\nb is Int: a\nM:\n  b is Int: a\n", [(30004, 2, 11)]),
], ids=["member_of_non_object", "import_name_too_long", "doubling_models",
        "document_variable_chain", "document_variable_cycle"])
def test_model_text_ends_with_errors(text, expected):
    context = km.MivraContext([])
    root = km.loadModelFromString(text, None, context)
    assert not km.Any.fromObject(root).isUndefined()
    assert errors(context) == expected


def test_model_file_that_is_a_directory_names_its_path(tmp_path):
    directory = tmp_path / "model.mivra"
    directory.mkdir()
    with pytest.raises(RuntimeError, match=f'^Failed to open file "{directory}"$'):
        km.loadModelFromFile(directory, None, km.MivraContext([]))


@pytest.mark.parametrize("paths", ["/some/dir", b"/some/dir"])
def test_context_refuses_a_bare_string_for_its_directories(paths):
    with pytest.raises(TypeError, match="Wrong number or type of arguments"):
        km.MivraContext(paths)


# Run in a child process whose address space is capped a little above its size once the modules
# are imported: the load below needs far more. The sanitizers' runtime reserves terabytes of
# address space, so no such cap can work in that build.
OUT_OF_MEMORY_CHILD = r"""
import resource
import sys

import kernelmod as km

text = sys.stdin.read()
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (300 << 20), resource.RLIM_INFINITY))

context = km.MivraContext([])
root = km.loadModelFromString(text, None, context)
print(km.Any.fromObject(root).isUndefined())
print([(e.getErrorCode(), e.getLine(), e.getColumn()) for e in context.getErrors()][-1:])
again = km.MivraContext([])
second = km.loadModelFromString("M:\n  x is Real: 1.5\n", None, again)
print(second.getDynamic("x").asReal(), len(again.getErrors()))
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than any cap leaves")
def test_load_that_exhausts_memory_ends_with_30004_and_the_process_goes_on():
    # Eighteen levels of two members each stay within the model-tree budget: 2^18 instances
    # of T0, more than the cap leaves room for.
    result = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY_CHILD],
                            input=doubling_models(18), capture_output=True, text=True,
                            env=os.environ)
    assert result.returncode == 0, result.stderr[-2000:]
    # The log's lines (the memory that ran out is named there too) are not the child's answer.
    lines = [line for line in result.stdout.splitlines() if "] [" not in line]
    assert lines == ["True", "[(30004, 54, 1)]", "1.5 0"], result.stderr[-2000:]


# Loads the nested tables of the given number of levels under an address-space cap of 1 GB above
# the child's size once the modules are imported.
NESTED_TABLES_CHILD = r"""
import resource
import sys

import kernelmod as km

levels = int(sys.argv[1])
text = "v0 is Int[]: [1]\n" + "".join(
    f"v{i} is Int[]: [v{i - 1}, v{i - 1}]\n" for i in range(1, levels + 1))
text += "M:\n  x is Int: v%d%s[0]\n" % (levels, "[1]" * levels)
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 30), resource.RLIM_INFINITY))

context = km.MivraContext([])
root = km.loadModelFromString(text, None, context)
errors = [(e.getErrorCode(), e.getLine(), e.getColumn()) for e in context.getErrors()]
x = root.getDynamic("x")
print(x.asInt() if x.isInt() else None)
print(sum(1 for error in errors if error[0] == 20005), [e for e in errors if e[0] != 20005])
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than any cap leaves")
@pytest.mark.parametrize("levels, expected", [
    # Each level holds the one before twice, and every level is kept: 20 levels hold about
    # 9.4 million values and load; past that the keeping of v21 is refused, at its name. Each
    # level, and x's read, is an Int[] holding Int[] (20005).
    (20, ["1", "21 []"]),
    (23, ["None", "24 [(30004, 22, 1)]"]),
])
def test_nested_tables_of_kept_tables_stay_within_a_gigabyte(levels, expected):
    result = subprocess.run([sys.executable, "-c", NESTED_TABLES_CHILD, str(levels)],
                            capture_output=True, text=True, env=os.environ)
    assert result.returncode == 0, result.stderr[-2000:]
    lines = [line for line in result.stdout.splitlines() if "] [" not in line]
    assert lines == expected, result.stderr[-2000:]


# The child loads its stdin as the model named by its first argument, under a cap that leaves
# the second argument's MB, in the main thread or in a new one; then it loads a small model in
# the same thread. It prints what each load gave: whether a root came back, the errors, and the
# value at the end of the path of names given after the first three arguments.
MEMORY_SWEEP_CHILD = r"""
import resource
import sys
import threading

import kernelmod as km

name, margin, where, path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
text = sys.stdin.read()
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (margin << 20), resource.RLIM_INFINITY))


def plain(value):
    if value.isArray():
        return [plain(element) for element in value.asArray()]
    return value.asString() if value.isString() else value.asInt()


def load(text, name, path):
    context = km.MivraContext([])
    root = km.loadModelFromString(text, name, context)
    errors = [(e.getErrorCode(), e.getLine(), e.getColumn()) for e in context.getErrors()]
    value = None
    if not km.Any.fromObject(root).isUndefined():
        held = km.Any.fromObject(root)
        for key in path:
            held = held.asObject().getDynamic(key)
        value = plain(held)
    return value, errors


def both():
    outcome = load(text, name, path)
    print(repr((outcome, load("M:\n  x is Int: 15\n", "M", ["x"]))))


thread = threading.Thread(target=both) if where == "thread" else None
if thread:
    thread.start()
    thread.join()
else:
    both()
"""


def doubling_models_through_a_member(levels):
    text = "T0:\n    x is Int: 1\n"
    for i in range(1, levels + 1):
        text += f"T{i}:\n    a is T{i - 1}\n    b is T{i - 1}\n"
    return text + f"R:\n    r is T{levels}\n"


def table_members(kind, length, members):
    items = [str(i) if kind == "Int" else f'"s{i}"' for i in range(length)]
    text = f"t0 is {kind}[]: [{', '.join(items)}]\nM:\n"
    return text + "".join(f"    a{i} is {kind}[]: t0\n" for i in range(members))


MEMORY_SWEEPS = {
    # 2^18 instances of T0 under R.
    "doubling": (doubling_models_through_a_member(18), "R", ["r"] + ["a"] * 18 + ["x"], 1,
                 (30004, 57, 1), range(100, 801, 50)),
    # Each member a copy of a kept table: the copies of its arrays and strings run out.
    "int_table": (table_members("Int", 1000, 15000), "M", ["a14999"], list(range(1000)),
                  (30004, 2, 1), range(100, 501, 50)),
    "string_table": (table_members("String", 1000, 15000), "M", ["a14999"],
                     [f"s{i}" for i in range(1000)], (30004, 2, 1), range(100, 501, 50)),
}


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than any cap leaves")
@pytest.mark.parametrize("where", ["main", "thread"])
@pytest.mark.parametrize("shape", MEMORY_SWEEPS)
def test_load_ends_with_30004_or_its_value_wherever_memory_runs_out(shape, where):
    # Memory runs out at a different allocation under each cap: in the evaluation, in a copy, in
    # an error's report, in the first throw of a thread. The load gives its value or no root and
    # the one 30004 at the model's name, and the process goes on to load again.
    text, name, path, value, out_of_memory, margins = MEMORY_SWEEPS[shape]
    again = (15, [])
    outcomes = []
    for margin in margins:
        result = subprocess.run(
            [sys.executable, "-c", MEMORY_SWEEP_CHILD, name, str(margin), where, *path],
            input=text, capture_output=True, text=True, env=os.environ)
        lines = [line for line in result.stdout.splitlines() if "] [" not in line]
        outcome = ast.literal_eval(lines[-1]) if result.returncode == 0 and lines else None
        if outcome in [((value, []), again), ((None, [out_of_memory]), again)]:
            outcomes.append((margin, "ok"))
        else:
            outcomes.append((margin, result.returncode, str(outcome)[:200],
                             result.stderr[-300:]))
    assert outcomes == [(margin, "ok") for margin in margins]


# A 200 MB model text (a model, then comment lines) loaded in a child whose address space is
# capped 100 to 800 MB above its size once the text is made, in the main thread and in a new one:
# the argument that memory cannot hold raises MemoryError, a load that runs out reports 30004, one
# that fits loads; either way the process goes on to load again.
HUGE_TEXT_CHILD = r"""
import resource
import sys
import threading

import kernelmod as km

cap, where, entry = int(sys.argv[1]), sys.argv[2], sys.argv[3]
text = "M:\n  x is Real: 1.5\n" + ("#" + "c" * 99 + "\n") * (2 << 20)
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (cap << 20), resource.RLIM_INFINITY))

def load(source):
    context = km.MivraContext([])
    try:
        if entry == "parse":
            document, _ = km.parseFromString(source, context)
        else:
            root = km.loadModelFromString(source, None, context)
    except MemoryError:
        return "MemoryError"
    codes = [e.getErrorCode() for e in context.getErrors()]
    if codes or entry == "load":
        return codes or root.getDynamic("x").asReal()
    return 1.5 if document is not None else "no document"

def both():
    print(load(text), load("M:\n  x is Real: 2.5\n"))

if where == "thread":
    thread = threading.Thread(target=both)
    thread.start()
    thread.join()
else:
    both()
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than any cap leaves")
@pytest.mark.parametrize("entry", ["load", "parse"])
@pytest.mark.parametrize("where", ["main", "thread"])
@pytest.mark.parametrize("cap", range(100, 900, 100))
def test_a_text_that_memory_cannot_hold_raises_or_loads_and_the_process_goes_on(cap, where, entry):
    # A parse that runs out gives no document and the one 30004, like a load; one that fits
    # gives its document (printed as 1.5).
    result = subprocess.run([sys.executable, "-c", HUGE_TEXT_CHILD, str(cap), where, entry],
                            capture_output=True, text=True, env=os.environ)
    assert result.returncode == 0, result.stderr[-2000:]
    lines = [line for line in result.stdout.splitlines() if "] [" not in line]
    again = "2.5" if entry == "load" else "1.5"
    assert lines in ([f"MemoryError {again}"], [f"[30004] {again}"], [f"1.5 {again}"]), \
        (lines, result.stderr[-2000:])


# Every kind of string parameter (by reference, by value, by rvalue reference, optional, a path, an
# item of a vector of strings), in every module and in a new thread as in the main one: a text
# that memory cannot hold raises MemoryError, and a short one then goes through.
STRING_KINDS = {
    "kernelmod": [
        "lambda s, b: km.loadModelFromString(s, None, km.MivraContext([]))",
        "lambda s, b: km.loadModelFromString('M:\\n  x is Real: 1\\n', s, km.MivraContext([]))",
        "lambda s, b: km.loadModelFromFile(b, None, km.MivraContext([]))",
        "lambda s, b: km.Any.fromString(s)",
        "lambda s, b: km.Any(s)",
        "lambda s, b: km.Object(s)",
        "lambda s, b: km.StringVector([s])",
        "lambda s, b: km.MivraContext.deriveBundlePaths(s)",
    ],
}
HUGE_STRING_CHILD = r"""
import importlib
import resource
import threading

import kernelmod as km

module = importlib.import_module({module!r})
calls = [eval(call) for call in {calls!r}]
if not calls:
    owners = [cls for name, cls in sorted(vars(module).items())
              if isinstance(cls, type) and "callDynamic" in vars(cls)]
    calls = [lambda s, b, owner=owners[0]: owner().callDynamic(s, [])]
text = "t" * (64 << 20)
data = text.encode()
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (32 << 20), resource.RLIM_INFINITY))

def each():
    for call in calls:
        try:
            call(text, data)
            raise AssertionError("a text that memory cannot hold went through")
        except MemoryError:
            pass
        try:
            call("short", b"short")
        except (RuntimeError, TypeError, ValueError):
            pass
    print(len(calls))

thread = threading.Thread(target=each)
thread.start()
thread.join()
each()
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than any cap leaves")
@pytest.mark.parametrize("module", MODULES)
def test_a_string_argument_that_memory_cannot_hold_raises_memory_error(run_python, test_module_dir, module):
    result = run_python(HUGE_STRING_CHILD.format(module=module, calls=STRING_KINDS.get(module, [])))
    assert result.returncode == 0, result.stderr[-2000:]
    count = len(STRING_KINDS.get(module, [None]))
    assert [line for line in result.stdout.splitlines() if "] [" not in line] == [str(count)] * 2
