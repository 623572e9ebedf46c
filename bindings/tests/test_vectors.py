"""The vector types of every module as Python sequences: each access that would reach memory the
vector does not hold raises a Python error instead, indexes and slices do what they do to a list,
and an item read from a vector of values is a copy that outlives any change to the vector. Code
that could crash, or that loads a bundle module, runs in its own interpreter, so that a crash
would show as its exit."""

import os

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


# Keys that list takes with its own meaning; each row is compared with what a list gives.
KEYS = [
    slice(None, 2**64), slice(None, None, 2**63), slice(None, None, -2**63), slice(2**64, None),
    slice(-2**64, None), slice(None, None, -2**63 + 1), slice(None, None, 2**63 - 1),
    slice("a", None), slice(None, 1.5), slice(None, None, 0), slice(1, 3, 2**31), 2**64, -2**63, 1.5, "a",
]


def outcome(action):
    try:
        return ("ok", action())
    except Exception as error:
        return (type(error), None)


@pytest.mark.parametrize("key", KEYS, ids=repr)
def test_a_key_reads_and_deletes_as_in_a_list(key):
    import kernelmod as km
    items = [1.0, 2.0, 3.0]
    vector = km.DoubleVector(items)
    assert outcome(lambda: list(vector[key]) if isinstance(key, slice) else vector[key]) == \
        outcome(lambda: items[key])
    assert outcome(lambda: vector.__delitem__(key)) == outcome(lambda: items.__delitem__(key))
    assert list(vector) == items


def test_a_slice_is_a_new_vector_of_the_same_class_that_python_owns():
    import kernelmod as km
    vector = km.StringVector(["a", "b", "c"])
    for part in (vector[::2], vector.__getslice__(-2**64, 2)):
        assert type(part) is km.StringVector and part.thisown
    assert (list(vector[::2]), list(vector.__getslice__(-2**64, 2))) == (["a", "c"], ["a", "b"])


@pytest.mark.parametrize("kind, items", [
    ("StringVector", ["a", "b", "c"]),
    ("BoolVector", [True, False, False]),
    ("DoubleVector", [1.0, 2.0, 3.0, 4.0]),
])
@pytest.mark.parametrize("key", [slice(1, 1), slice(0, 0), slice(None, None, -1), slice(1, None),
                                 slice(3, 0), slice(None, None, 2)], ids=repr)
def test_a_vector_assigned_into_a_slice_of_itself_is_read_first(kind, items, key):
    import kernelmod as km
    vector = getattr(km, kind)(items)
    assert outcome(lambda: vector.__setitem__(key, vector)) == outcome(lambda: items.__setitem__(key, items))
    assert list(vector) == items


# The same seeded sequence of operations on a list and on a vector: after every step the items are
# the same (objects: the same C++ objects, in the same order), and where the list raises, the
# vector raises the same type. {kind} sets up Vec (the vector class), item(n) (a new item),
# key(x) (what identifies an item) and DEFAULT (the key of the item that resize adds).
AGAINST_LIST = """
import random
{kind}

rng = random.Random(47)
BIG = [2**31, -2**31, 2**63, -2**63, 2**63 - 1, -(2**63 - 1), 2**64]

def indexes(n):
    return [0, 1, -1, n, -n, n + 1, -(n + 1), 2**63, -2**63, 2**64, 1.5, rng.randrange(-n - 2, n + 3)]

def bounds(n):
    return [None, 0, 1, -1, 3, -3, n, -n, n + 5, -(n + 5), "a"] + BIG

def steps(n):
    return [None, None, 1, 1, -1, -1, 0, 2, 3, -3, n, -n, n + 5, -(n + 5)] + BIG

def a_slice(n):
    pick = lambda values: values[rng.randrange(len(values))] if rng.random() < 0.9 else rng.choice(values[:8])
    return slice(pick(bounds(n)), pick(bounds(n)), pick(steps(n)))

def selected(s, n):
    try:
        return len(range(*s.indices(n)))
    except (TypeError, ValueError):
        return rng.randrange(3)

counter = 0
def fresh(count):
    global counter
    counter += count
    return [item(counter - i) for i in range(count)]

def source(values):
    # The vector takes a Python list or its own class.
    return values, (Vec(values) if rng.random() < 0.3 else list(values))

def ident(x):
    return DEFAULT if x is None else key(x)

def step(seq, op, arg, value):
    if op == "get":
        got = seq[arg]
        return [ident(x) for x in got] if isinstance(arg, slice) else ident(got)
    if op == "set":
        seq[arg] = seq if value is SELF else value
    elif op == "del":
        del seq[arg]
    elif op == "append":
        seq.append(value)
    elif op == "pop":
        return ident(seq.pop())
    elif op == "clear":
        seq.clear()
    elif isinstance(seq, list):  # resize
        del seq[arg:]
        seq.extend([None] * (arg - len(seq)))
    else:
        seq.resize(arg)

SELF = object()
lst, vec = [], Vec()
done = 0
for _ in range({count}):
    n = len(lst)
    roll = 0.995 if n > 40 else rng.random()
    value = (None, None)
    if roll < 0.10:
        op, arg = "get", rng.choice(indexes(n))
    elif roll < 0.20:
        op, arg = "get", a_slice(n)
    elif roll < 0.27:
        op, arg = "set", rng.choice(indexes(n))
        value = (fresh(1)[0],) * 2
    elif roll < 0.42:
        op, arg = "set", a_slice(n)
        if rng.random() < 0.2:
            value = (SELF, SELF)
        else:
            value = source(fresh(selected(arg, n) if rng.random() < 0.7 else rng.randrange(4)))
    elif roll < 0.52:
        i = rng.choice([0, n, -1, n + 5, -(n + 5), rng.randrange(-n - 1, n + 2)])
        op, arg = "set", slice(i, i)
        value = source(fresh(1))
    elif roll < 0.57:
        op, arg = "del", rng.choice(indexes(n))
    elif roll < 0.64:
        op, arg = "del", a_slice(n)
    elif roll < 0.86:
        op, arg = "append", None
        value = (fresh(1)[0],) * 2
    elif roll < 0.91:
        op, arg = "pop", None
    elif roll < 0.98:
        op, arg = "resize", rng.randrange(max(0, n - 4), n + 6)
    else:
        op, arg = "clear", None
    outcome = []
    for seq, v in ((lst, value[0]), (vec, value[1])):
        try:
            outcome.append(("ok", step(seq, op, arg, v)))
        except Exception as error:
            outcome.append((type(error), None))
    listed = [ident(x) for x in lst]
    assert outcome[1] == outcome[0], (done, op, arg, outcome, listed)
    assert [key(x) for x in vec] == listed, (done, op, arg, [key(x) for x in vec], listed)
    done += 1
print(done)
"""

OBJECT_KEYS = """
pool_any = [km.Any.fromObject(o) for o in pool]
def item(n):
    return pool[n % len(pool)]
def key(x):
    held = km.Any.fromObject(x)
    return next((i for i, o in enumerate(pool_any) if o == held), -1)
DEFAULT = -1
"""

KINDS = {
    "DoubleVector": "import kernelmod as km\nVec = km.DoubleVector\nitem = float\nkey = float\nDEFAULT = 0.0",
    "BoolVector": "import kernelmod as km\nVec = km.BoolVector\nitem = lambda n: n % 3 == 0\nkey = bool\n"
                  "DEFAULT = False",
    "StringVector": "import kernelmod as km\nVec = km.StringVector\nitem = str\nkey = str\nDEFAULT = ''",
    "AnyVector": "import kernelmod as km\nVec = km.AnyVector\nitem = lambda n: km.Any(str(n))\n"
                 "key = lambda x: x.asString() if x.isString() else x.typeAsString()\n"
                 "DEFAULT = km.Any().typeAsString()",
    "ObjectVector": "import kernelmod as km\nVec = km.ObjectVector\n"
                    "pool = [km.Object('o%d' % i) for i in range(7)]\n" + OBJECT_KEYS,
    "appearancemod.Visuals_Geometries_Box_Vector":
        "import kernelmod as km, appearancemod as am\nVec = am.Visuals_Geometries_Box_Vector\n"
        "pool = [am.Geometries_Box() for i in range(7)]\n" + OBJECT_KEYS,
}


@pytest.mark.parametrize("kind", sorted(KINDS))
def test_a_vector_does_what_a_list_does(run_python, kind):
    done = run_python(AGAINST_LIST.format(kind=KINDS[kind], count=12_000))
    assert (done.returncode, done.stderr) == (0, "")
    assert int(done.stdout) == 12_000


# Items kept from a vector of values stay valid whatever later happens to the vector. Run under
# the sanitizer build, a kept item that pointed into the vector's storage would be reported.
KEPT_ITEMS = """
import kernelmod as km
{kind}
v = Vec([make(i) for i in range(4)])
kept = [(v[0], 0), (v[-1], 3), (v.front(), 0), (v.back(), 3)] + [(x, i) for i, x in enumerate(v)]
v.pop_back()
v[0] = make(100)
v.pop()
v.clear()
for i in range(1000):
    v.append(make(1000 + i))
other = Vec([make(7)])
v.swap(other)
del v[0]
for item, i in kept:
    assert read(item) == read(make(i)), (read(item), i)
print(len(kept))
"""

KEPT_KINDS = {
    "AnyVector": "Vec = km.AnyVector\nmake = lambda i: km.Any('value %d ' % i * 1000)\n"
                 "read = lambda x: (x.typeAsString(), x.asString())",
    "TokenVector": "Vec = km.TokenVector\nmake = lambda i: km.Token.Identifier('token %d ' % i * 1000)\n"
                   "read = lambda x: (x.type, x.lexeme, x.line)",
}


@pytest.mark.parametrize("kind", sorted(KEPT_KINDS))
def test_items_read_from_a_vector_of_values_are_copies(run_python, kind):
    done = run_python(KEPT_ITEMS.format(kind=KEPT_KINDS[kind]))
    assert (done.returncode, done.stderr) == (0, "")
    assert int(done.stdout) == 8


def test_writing_into_an_item_leaves_the_vector_as_it_was(run_python):
    done = run_python("""
        import kernelmod as km
        v = km.TokenVector([km.Token.Identifier("wheel")])
        item = v[0]
        item.lexeme = "axle"
        assert v[0].lexeme == "wheel"
        v[0] = item
        assert v[0].lexeme == "axle"
        """)
    assert (done.returncode, done.stderr) == (0, "")


# v[::-2**63] of a three-item vector is one item, in every vector class of every module; the
# address space is capped, so a slice whose memory grew with its step instead of its result
# would end in MemoryError or be killed.
HUGE_STEP = """
import importlib, resource
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
module = importlib.import_module({module!r})
vectors = [cls for name, cls in sorted(vars(module).items())
           if isinstance(cls, type) and hasattr(cls, "pop_back")]
for cls in vectors:
    v = cls(3)
    for s in (slice(None, None, -2**63), slice(None, None, 2**63), slice(None, None, -2**63 + 1),
              slice(2**64, None, -2**64), slice(-2**64, 2**64, 2**63 - 1)):
        assert len(v[s]) == 1, (cls.__name__, s)
        w = cls(3)
        del w[s]
        assert len(w) == 2, (cls.__name__, s)
print(len(vectors))
"""


@pytest.mark.parametrize("module", MODULES)
def test_a_huge_step_takes_the_memory_of_its_result(run_python, test_module_dir, module):
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer runtime reserves more address space than the cap")
    done = run_python(HUGE_STEP.format(module=module))
    assert (done.returncode, done.stderr) == (0, "")
    assert int(done.stdout) > 0
