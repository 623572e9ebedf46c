"""The vector types of every module as Python sequences: each access that would reach memory the
vector does not hold raises a Python error instead, indexes and slices do what they do to a list,
an item read from a vector of values is a copy that outlives any change to the vector, and a vector
argument refuses a sequence that fails as it is read. Code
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


def check_module(run_python, snippet, module):
    """Runs a snippet on one module in a fresh interpreter; the last line it prints counts what it
    checked (the lines before it are the log's)."""
    done = run_python(snippet.format(module=module))
    assert (done.returncode, done.stderr) == (0, "")
    assert int(done.stdout.splitlines()[-1]) > 0


@pytest.mark.parametrize("module", MODULES)
def test_vector_misuse_raises_and_the_interpreter_exits_normally(run_python, test_module_dir, module):
    check_module(run_python, SWEEP, module)


# A vector of objects takes None (an empty pointer) wherever it takes an object: as an item of the
# sequence it is made from or assigned into a slice, as in append, in every object vector class.
NONE_ITEMS = """
import importlib
import kernelmod as km
module = importlib.import_module({module!r})
vectors = [cls for name, cls in sorted(vars(module).items())
           if isinstance(cls, type) and hasattr(cls, "pop_back") and "shared_ptr" in cls.append.__doc__]
for cls in vectors:
    v = cls([None, None])
    v[0:0] = [None]
    v[1:2] = (None,)
    v[::2] = [None, None]
    v.append(None)
    assert len(v) == 4 and all(x is None or km.Any.fromObject(x).isUndefined() for x in v), cls.__name__
print(len(vectors))
"""


@pytest.mark.parametrize("module", MODULES)
def test_an_object_vector_takes_none_in_a_sequence_as_in_append(run_python, test_module_dir, module):
    check_module(run_python, NONE_ITEMS, module)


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


# Distinct items of every vector class of a module, for the sweeps below: ITEMS defines
# items_of(cls) -> (make(n), key(x), default) where key(x) tells items apart and default is the
# key of the item that resize adds. Object vectors hold instances of their element class (None,
# an empty pointer, where the module cannot make one).
ITEMS = """
import importlib, re
import kernelmod as km
module = importlib.import_module({module!r})
vectors = [cls for name, cls in sorted(vars(module).items())
           if isinstance(cls, type) and hasattr(cls, "pop_back")]
assert vectors
VALUES = {{
    km.DoubleVector: (float, float, 0.0),
    km.BoolVector: (lambda n: n % 3 == 0, bool, False),
    km.StringVector: (lambda n: "item %d " % n * 4, str, ""),
    km.AnyVector: (lambda n: km.Any("any %d" % n), lambda x: x.asString() if x.isString() else x.typeAsString(),
                   "Undefined"),
    km.TokenVector: (lambda n: km.Token.Identifier("token %d" % n), lambda x: x.lexeme, ""),
}}

def items_of(cls):
    if cls in VALUES:
        return VALUES[cls]
    held = re.search(r"std::shared_ptr< (.*) > >::value_type", cls.append.__doc__).group(1)
    proxies = [c for c in vars(module).values() if isinstance(c, type) and c.__doc__ == "Proxy of C++ %s class." % held]
    try:
        pool = [proxies[0]() for _ in range(64)]
    except Exception:
        pool = []
    anys = [km.Any.fromObject(o) for o in pool]
    def make(n):
        return pool[n % len(pool)] if pool else None
    def key(x):
        held = km.Any.fromObject(x)
        return -1 if held.isUndefined() else next((i for i, a in enumerate(anys) if a == held), -2)
    return make, key, -1
"""

# A key whose __index__ changes the vector (and a list the same way) before it gives its value, at
# the start, stop or step of a slice or as an index, read, assigned and deleted: the vector ends
# as the list does and each result or exception is the list's. The vector's size and items are
# read only after the key has run.
CHANGING_KEYS = ITEMS + """
N = 6
FILLER = object()  # what resize adds, in the list
ACTIONS = {{
    "swap": (lambda v, new: v.swap(type(v)()), lambda l, new: l.clear()),
    "clear": (lambda v, new: v.clear(), lambda l, new: l.clear()),
    "append": (lambda v, new: [v.append(x) for x in new], lambda l, new: l.extend(new)),
    "grow": (lambda v, new: v.resize(3 * N), lambda l, new: l.extend([FILLER] * (3 * N - len(l)))),
    "shrink": (lambda v, new: v.resize(1), lambda l, new: l.__delitem__(slice(1, None))),
}}
KEYS = [("start", v, lambda k: slice(k, None)) for v in (0, 2, -2)] + \\
       [("stop", v, lambda k: slice(None, k)) for v in (1, 4, -1)] + \\
       [("step", v, lambda k: slice(None, None, k)) for v in (2, -1, -3)] + \\
       [("index", v, lambda k: k) for v in (0, 1, -1)]

class Key:
    def __init__(self, seq, act, new, value):
        self.seq, self.act, self.new, self.value = seq, act, new, value
    def __index__(self):
        self.act(self.seq, self.new)
        return self.value

def run(seq, op, key, value, ident):
    try:
        if op == "get":
            got = seq[key]
            return ("ok", [ident(x) for x in got] if isinstance(key, slice) else ident(got))
        if op == "set":
            seq[key] = value if isinstance(key, slice) else value[0]
        else:
            del seq[key]
        return ("ok", None)
    except Exception as error:
        return (type(error), None)

cases = 0
for cls in vectors:
    make, key, default = items_of(cls)
    ident = lambda x: default if x is FILLER else key(x)
    made = iter(range(10**9))
    fresh = lambda count: [make(next(made)) for _ in range(count)]
    for action, (on_vector, on_list) in sorted(ACTIONS.items()):
        for where, value, shape in KEYS:
            for op in ("get", "set", "del"):
                items, new, assigned = fresh(N), fresh(N + 1), fresh(2)
                lst, vec = list(items), cls(items)
                listed = run(lst, op, shape(Key(lst, on_list, new, value)), assigned, ident)
                got = run(vec, op, shape(Key(vec, on_vector, new, value)), assigned, ident)
                state = ([ident(x) for x in vec], [ident(x) for x in lst])
                assert got == listed and state[0] == state[1], \\
                    (cls.__name__, action, where, value, op, got, listed, state)
                cases += 1
print(cases)
"""


# The three ways in which a changing key once reached freed memory, at sizes where it showed.
REPRODUCERS = """
import kernelmod as km

class Key:
    def __init__(self, act, value):
        self.act, self.value = act, value
    def __index__(self):
        self.act()
        return self.value

v = km.DoubleVector([0.0] * 100000)
assert list(v[Key(lambda: v.swap(km.DoubleVector()), 0):]) == []
w = km.StringVector(["s" * 30] * 6)
del w[Key(w.clear, 2)::2]
assert list(w) == []
s = km.StringVector(["s" * 30] * 3)
assert len(s[Key(s.clear, 0):]) == 0
print("done")
"""


def test_the_changing_keys_that_once_read_freed_memory_read_the_changed_vector(run_python):
    done = run_python(REPRODUCERS)
    assert (done.returncode, done.stderr, done.stdout) == (0, "", "done\n")


@pytest.mark.parametrize("module", MODULES)
def test_a_key_that_changes_the_vector_acts_as_on_a_list(run_python, test_module_dir, module):
    check_module(run_python, CHANGING_KEYS, module)


# Every vector parameter that a module offers, found from the signatures in the docstrings, takes
# sequences that fail as it reads them (a length that raises, with items that raise or that never
# end; a length that its items fall short of) and a vector proxy without a vector: each call raises,
# and the interpreter goes on. Placeholders fill the other parameters; an empty list in the vector's
# place shows that they get the call past every parameter before it.
FAILING_SEQUENCES = r"""
import importlib, re
import kernelmod as km
module = importlib.import_module({module!r})

class LengthRaises:
    def __init__(self, item):
        pass
    def __len__(self):
        raise ValueError("no length")
    def __getitem__(self, i):
        raise IndexError(i)

class Endless(LengthRaises):
    def __init__(self, item):
        self.item = item
    def __getitem__(self, i):
        return self.item

class ShortOfItsLength(Endless):
    def __len__(self):
        return 3
    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        return self.item

ITEMS = {{"Any": km.Any(1.5), "double": 1.5, "bool": True, "std::string": "s", "Token": km.Token(),
         "Mivra::Core::Any": km.Any(1.5), "Mivra::Token": km.Token(), "std::int64_t": 7}}
VECTORS = {{"AnyVector": "Any", "DoubleVector": "double", "BoolVector": "bool", "StringVector": "std::string",
           "TokenVector": "Token"}}

def vector_item(ptype):
    m = re.match(r"std::vector< ([\w:]+)", ptype)
    return ITEMS.get(m.group(1) if m else VECTORS.get(ptype))

def is_vector(ptype):
    return ptype.endswith("Vector") or (ptype.startswith("std::vector<") and not re.search(r">::\w+", ptype))

def placeholder(ptype, name):
    if is_vector(ptype):
        return []
    if "slice" in ptype:
        return slice(0, 1)
    if ptype == "PyObject *":
        return 0 if name == "i" else 1
    if "size_type" in ptype or ptype in ("int", "long", "std::int64_t", "size_t"):
        return 0
    if "std::string" in ptype:
        return "x"
    return {{"double": 0.0, "bool": False, "Token": km.Token(), "Any": km.Any()}}.get(ptype)

def instance(cls):
    if cls is km.ModelDeclaration:
        return km.ModelDeclaration.create(km.Token(), km.Token(), km.Token(), [], [], [])
    return cls()

def signatures(function):
    for line in (function.__doc__ or "").splitlines():
        m = re.match(r"(\w+)\((.*)\)( -> .*)?$", line.strip())
        if m:
            params = [p.split("=")[0].rsplit(" ", 1) for p in m.group(2).split(", ")] if m.group(2) else []
            yield [(t.strip(), n) for t, n in params]

def callables():
    for name, thing in sorted(vars(module).items()):
        if isinstance(thing, type) and thing.__module__ == module.__name__:
            for attr in sorted(set(dir(thing))):
                if attr in ("__init__", "__setitem__", "__setslice__") or not attr.startswith("_"):
                    yield name + "." + attr, thing, attr
        elif callable(thing) and not isinstance(thing, type) and not name.startswith("_"):
            yield name, None, thing

calls = 0
for qualified, cls, target in callables():
    function = getattr(cls, target) if cls else target
    for params in signatures(function):
        method = bool(params) and params[0][1] == "self"
        for at, (ptype, pname) in enumerate(params):
            if pname == "self" or not is_vector(ptype):
                continue
            def call(value):
                args = [value if i == at else placeholder(t, n) for i, (t, n) in enumerate(params) if n != "self"]
                if target == "__init__":
                    return cls(*args)
                if method:
                    return getattr(instance(cls), target)(*args)
                return function(*args)
            try:
                call([])
            except Exception as error:
                text = str(error)
                earlier = [int(n) for n in re.findall(r"argument (\d+)", text)]
                assert "Wrong number" not in text and all(n > at for n in earlier), (qualified, params, text)
            item = vector_item(ptype)
            proxy = getattr(km, ptype, None) or getattr(module, ptype, None) or km.BoolVector
            for bad in (LengthRaises(item), Endless(item), ShortOfItsLength(item), proxy.__new__(proxy)):
                try:
                    call(bad)
                except Exception:
                    calls += 1
                    continue
                raise AssertionError((qualified, params, type(bad).__name__, "was taken"))
print(calls)
"""


@pytest.mark.parametrize("module", MODULES)
def test_a_vector_argument_refuses_a_sequence_that_fails_as_it_is_read(run_python, test_module_dir, module):
    check_module(run_python, FAILING_SEQUENCES, module)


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
    check_module(run_python, HUGE_STEP, module)
