"""Reading and checking class descriptions.

A description is line based; see tools/README.md for the format. Every fault is reported as
`file:line: message`, and all faults of all descriptions are collected before giving up, so one
run shows everything that needs fixing.
"""

import math
import re
from dataclasses import dataclass, field as dc_field
from typing import Dict, List, Optional

ROOT = "Core::Object"  # key of Mivra::Core::Object, the root of every chain
SCALARS = ("Real", "Int", "Bool", "String")
OPERATOR_WORDS = {"*": "Star", "+": "Plus", "-": "Minus", "/": "Slash"}

CPP_KEYWORDS = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq""".split())

_IDENT = r"[A-Za-z_][A-Za-z0-9_]*"
_IDENT_RE = re.compile(_IDENT + r"\Z")
_KEY_RE = re.compile(_IDENT + r"(?:::" + _IDENT + r")*\Z")


class DescriptionError(Exception):
    """Raised with every collected fault, one `file:line: message` per line."""

    def __init__(self, messages):
        super().__init__("\n".join(messages))
        self.messages = list(messages)


@dataclass(frozen=True)
class Where:
    file: str
    line: int

    def __str__(self):
        return f"{self.file}:{self.line}"


@dataclass
class Kind:
    """A field, parameter or result kind: a scalar name, a class key, or "Void" (results only)."""
    name: str
    array: bool = False
    cls: Optional["ModelClass"] = None  # bound for class kinds

    @property
    def is_object(self):
        return self.name not in SCALARS and self.name != "Void"

    @property
    def is_scalar(self):
        return self.name in SCALARS

    def text(self):
        return self.name + ("[]" if self.array else "")


@dataclass
class Field:
    name: str
    kind: Kind
    where: Where
    constant: Optional[object] = None  # Python value of a constructor constant
    owner_key: str = ""                # the class that declares it


@dataclass
class Narrowing:
    name: str
    kind: Kind
    where: Where
    declared: Optional[Field] = None     # the field whose storage is shared
    previous: Optional[Kind] = None      # the kind it had in the nearest base


@dataclass
class Redeclaration:
    name: str
    kind: Kind
    where: Where
    declared: Optional[Field] = None


@dataclass
class Param:
    name: str
    kind: Kind


@dataclass
class Method:
    name: str
    static: bool
    params: List[Param]
    result: Kind
    where: Where
    const: bool = False
    calls: Optional[str] = None  # hand-written C++ function, when not a function of the class
    order: Optional[List[int]] = None  # the binding's conversion order of the arguments (default: parameter order)


@dataclass
class Operator:
    symbol: str
    operands: List[Kind]
    result: Kind
    where: Where


@dataclass
class ModelClass:
    key: str                  # "Physics3D::Interactions::Mate"
    base_name: str
    where: Where
    package: str
    description: "Description"
    base: Optional["ModelClass"] = None
    # Own fields and narrowings in declaration order (both take part in initialisation).
    members: List[object] = dc_field(default_factory=list)
    redeclarations: List[Redeclaration] = dc_field(default_factory=list)
    methods: List[Method] = dc_field(default_factory=list)
    includes: List[str] = dc_field(default_factory=list)
    cpp_lines: List[str] = dc_field(default_factory=list)
    on_init: bool = False

    @property
    def is_root(self):
        return self.key == ROOT

    @property
    def segments(self):
        return self.key.split("::")

    @property
    def cpp_name(self):
        return "Mivra::" + self.key

    @property
    def short_name(self):
        return self.segments[-1]

    @property
    def fields(self):
        return [m for m in self.members if isinstance(m, Field)]

    @property
    def narrowings(self):
        return [m for m in self.members if isinstance(m, Narrowing)]

    def chain(self):
        """This class and its bases up to (not including) Mivra::Core::Object, most derived first."""
        result, c = [], self
        while c is not None and not c.is_root:
            result.append(c)
            c = c.base
        return result

    def is_subclass_of(self, other):
        c = self.base
        while c is not None:
            if c is other:
                return True
            c = c.base
        return False

    def find_field(self, name):
        """The field `name` as this class sees it: (declaring Field, current kind), or None."""
        for c in self.chain():
            for m in c.members:
                if m.name == name:
                    return (m if isinstance(m, Field) else m.declared), m.kind
        return None


ROOT_CLASS = None  # built by load()


@dataclass
class Description:
    path: str
    package: Optional[str] = None
    package_where: Optional[Where] = None
    includes: List[str] = dc_field(default_factory=list)
    operators: List[Operator] = dc_field(default_factory=list)
    classes: List[ModelClass] = dc_field(default_factory=list)


class _Reader:
    def __init__(self, errors):
        self.errors = errors

    def error(self, where, message):
        self.errors.append((where.file, where.line, message))

    # -- lines -------------------------------------------------------------------------------

    def read(self, path, text):
        desc = Description(path)
        current = None
        for number, raw in enumerate(text.splitlines(), start=1):
            where = Where(path, number)
            line = _strip_comment(raw).rstrip()
            if not line.strip():
                continue
            indented = line[0] in " \t"
            words = line.split(None, 1)
            word, rest = words[0], (words[1].strip() if len(words) > 1 else "")
            if not indented:
                current = None
                if word == "package":
                    self._package(desc, rest, where)
                elif word == "include":
                    header = self._header(rest, where)
                    if header:
                        desc.includes.append(header)
                elif word == "operator":
                    op = self._operator(rest, where)
                    if op:
                        desc.operators.append(op)
                elif word == "class":
                    current = self._class(desc, rest, where)
                else:
                    self.error(where, f"unknown directive '{word}'")
                continue
            if current is None:
                self.error(where, "indented line outside a class")
                continue
            self._class_line(current, word, rest, where)
        if desc.package is None:
            self.error(Where(path, 1), "missing 'package' line")
        return desc

    def _package(self, desc, rest, where):
        if desc.package is not None:
            self.error(where, "second 'package' line")
        elif not _IDENT_RE.match(rest):
            self.error(where, f"invalid package name '{rest}'")
        elif desc.classes or desc.operators:
            self.error(where, "'package' must come before classes and operators")
        else:
            desc.package, desc.package_where = rest, where

    def _header(self, rest, where):
        m = re.match(r'"([^"]+)"\Z', rest) or re.match(r"<([^>]+)>\Z", rest)
        if not m:
            self.error(where, f"include expects \"header\" or <header>, got '{rest}'")
            return None
        return rest

    def _kind(self, text, where, allow_void=False):
        text = text.strip()
        array = text.endswith("[]")
        name = text[:-2].strip() if array else text
        name = _normalise_key(name)
        if name == "Void":
            if not allow_void or array:
                self.error(where, "Void is only a method result")
                return None
            return Kind("Void")
        if not _KEY_RE.match(name):
            self.error(where, f"invalid kind '{text}'")
            return None
        return Kind(name, array)

    def _operator(self, rest, where):
        # operator := symbol '(' kind [',' kind] ')' '->' kind
        m = re.match(r"(\S)\s*\((.*)\)\s*->\s*(.+)\Z", rest)
        if not m:
            self.error(where, "operator expects: operator <symbol> (<kind>[, <kind>]) -> <kind>")
            return None
        symbol, operands_text, result_text = m.groups()
        if symbol not in OPERATOR_WORDS:
            self.error(where, f"unknown operator '{symbol}'")
            return None
        operands = [self._kind(t, where) for t in operands_text.split(",")] if operands_text.strip() else []
        result = self._kind(result_text, where)
        if not operands or len(operands) > 2:
            self.error(where, "an operator takes one or two operands")
            return None
        if None in operands or result is None:
            return None
        return Operator(symbol, operands, result, where)

    def _class(self, desc, rest, where):
        # class := 'class' key ':' base-key
        m = re.match(r"(\S+)\s*:\s*(\S+)\Z", rest)
        if not m:
            self.error(where, "class expects: class <Package>::...::<Name> : <Base>")
            return None
        key, base = _normalise_key(m.group(1)), _normalise_key(m.group(2))
        if not _KEY_RE.match(key):
            self.error(where, f"invalid class name '{m.group(1)}'")
            return None
        if desc.package is None:
            self.error(where, "class before the 'package' line")
            return None
        if key.split("::")[0] != desc.package or "::" not in key:
            self.error(where, f"class '{key}' is not in package '{desc.package}'")
            return None
        cls = ModelClass(key, base, where, desc.package, desc)
        desc.classes.append(cls)
        return cls

    def _class_line(self, cls, word, rest, where):
        if word == "field":
            # field := 'field' name kind ['=' constant]
            m = re.match(r"(\S+)\s+([^=]+?)\s*(?:=\s*(.+))?\Z", rest)
            if not m or not _IDENT_RE.match(m.group(1)):
                self.error(where, "field expects: field <name> <kind> [= <constant>]")
                return
            kind = self._kind(m.group(2), where)
            if kind is None:
                return
            f = Field(m.group(1), kind, where)
            if m.group(3) is not None:
                f.constant = self._constant(m.group(3).strip(), kind, where)
                if f.constant is None:
                    return
            cls.members.append(f)
        elif word in ("narrow", "redeclare"):
            m = re.match(r"(\S+)\s+(.+)\Z", rest)
            if not m or not _IDENT_RE.match(m.group(1)):
                self.error(where, f"{word} expects: {word} <name> <kind>")
                return
            kind = self._kind(m.group(2), where)
            if kind is None:
                return
            if word == "narrow":
                cls.members.append(Narrowing(m.group(1), kind, where))
            else:
                cls.redeclarations.append(Redeclaration(m.group(1), kind, where))
        elif word in ("static", "member"):
            method = self._method(word == "static", rest, where)
            if method:
                cls.methods.append(method)
        elif word == "oninit":
            if rest:
                self.error(where, "oninit takes nothing")
            cls.on_init = True
        elif word == "include":
            header = self._header(rest, where)
            if header:
                cls.includes.append(header)
        elif word == "cpp":
            if not rest:
                self.error(where, "cpp expects a C++ member declaration")
            else:
                cls.cpp_lines.append(rest)
        else:
            self.error(where, f"unknown class line '{word}'")

    def _method(self, static, rest, where):
        # method := name '(' [param {',' param}] ')' '->' kind ['const'] ['calls' function] ['order' index...]
        m = re.match(r"(" + _IDENT + r")\s*\((.*?)\)\s*->\s*(\S+)((?:\s+\S+)*)\Z", rest)
        if not m:
            self.error(where, "method expects: <name>(<param> <kind>, ...) -> <kind> [const] [calls <function>]")
            return None
        name, params_text, result_text, tail = m.groups()
        result = self._kind(result_text, where, allow_void=True)
        params, ok = [], result is not None
        if params_text.strip():
            for p in params_text.split(","):
                pm = re.match(r"\s*(" + _IDENT + r")\s+(\S+)\s*\Z", p)
                if not pm:
                    self.error(where, f"parameter expects: <name> <kind>, got '{p.strip()}'")
                    ok = False
                    continue
                kind = self._kind(pm.group(2), where)
                if kind is None:
                    ok = False
                    continue
                if any(q.name == pm.group(1) for q in params):
                    self.error(where, f"duplicate parameter '{pm.group(1)}'")
                    ok = False
                params.append(Param(pm.group(1), kind))
        words = tail.split()
        const, calls, order = False, None, None
        while words:
            w = words.pop(0)
            if w == "order" and order is None:
                # The rest of the line: a permutation of the parameter indices.
                text, words = " ".join(words), []
                order = [int(i) for i in text.split() if i.isdigit()]
                if len(order) != len(text.split()) or sorted(order) != list(range(len(params))) or not params:
                    self.error(where, f"order expects a permutation of the parameter indices, got '{text}'")
                    ok = False
            elif w == "const" and not static and not const:
                const = True
            elif w == "calls" and words and calls is None:
                calls = _normalise_function(words.pop(0))
                if not _KEY_RE.match(calls.lstrip(":")):
                    self.error(where, f"invalid function name '{calls}'")
                    ok = False
            else:
                self.error(where, f"unexpected '{w}' after the method result")
                ok = False
        if not ok:
            return None
        return Method(name, static, params, result, where, const, calls, order)

    def _constant(self, text, kind, where):
        if kind.array or not kind.is_scalar:
            self.error(where, f"a constant needs a Real, Int, Bool or String field, not {kind.text()}")
            return None
        try:
            if kind.name == "Int" and re.match(r"[+-]?\d+\Z", text):
                value = int(text)
                if -2**63 <= value < 2**63:
                    return value
            elif kind.name == "Real" and re.match(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z", text):
                # A constant beyond the double range would be written as a bare `inf`.
                if math.isfinite(float(text)):
                    return float(text)
            elif kind.name == "Bool" and text in ("true", "false"):
                return text == "true"
            elif kind.name == "String" and re.match(r'"((?:[^"\\]|\\.)*)"\Z', text):
                return re.sub(r"\\(.)", r"\1", text[1:-1])
        except (ValueError, UnicodeError):
            pass
        self.error(where, f"invalid {kind.name} constant '{text}'")
        return None


def _strip_comment(line):
    """Drops a '#' comment, keeping a '#' inside a quoted string."""
    quoted, escaped = False, False
    for i, ch in enumerate(line):
        if escaped:
            escaped = False
        elif quoted and ch == "\\":
            # The next character is taken as it is: `"a\\"` ends with an escaped backslash.
            escaped = True
        elif ch == '"':
            quoted = not quoted
        elif ch == "#" and not quoted:
            return line[:i]
    return line


def _normalise_key(name):
    return name[len("Mivra::"):] if name.startswith("Mivra::") else name


def _normalise_function(name):
    return name


# -- binding and checks ----------------------------------------------------------------------

class Model:
    """All descriptions read together: classes by key, each bound to its base and field classes."""

    def __init__(self, descriptions):
        self.descriptions = descriptions
        self.classes: Dict[str, ModelClass] = {}

    def package(self, name):
        for d in self.descriptions:
            if d.package == name:
                return d
        return None


def _bind(model, errors):
    def error(where, message):
        errors.append((where.file, where.line, message))

    root = ModelClass(ROOT, "", Where("<runtime>", 0), "Core", None)
    model.classes[ROOT] = root
    packages = {}
    for d in model.descriptions:
        if d.package is None:
            continue
        if d.package in packages:
            error(d.package_where, f"package '{d.package}' is also described in {packages[d.package]}")
        else:
            packages[d.package] = d.package_where
        for c in d.classes:
            if c.key in model.classes:
                error(c.where, f"duplicate class '{c.key}' (first declared at {model.classes[c.key].where})")
                continue
            model.classes[c.key] = c

    def bind_kind(kind, where, what="class"):
        if kind is None or not kind.is_object:
            return True
        cls = model.classes.get(kind.name)
        if cls is None or cls.is_root:
            error(where, f"unknown {what} '{kind.name}'" if "::" in kind.name
                  else f"unknown kind '{kind.name}'")
            return False
        kind.cls = cls
        return True

    classes = [c for c in model.classes.values() if not c.is_root]
    for c in classes:
        base = model.classes.get(c.base_name)
        if base is None:
            error(c.where, f"unknown base class '{c.base_name}'")
        else:
            c.base = base
    # A cycle of bases would make every walk up a chain loop: cut it where it closes.
    for c in classes:
        seen, b = {c.key}, c.base
        while b is not None:
            if b.key in seen:
                error(c.where, f"class '{c.key}' is its own base through '{c.base_name}'")
                c.base = None
                break
            seen.add(b.key)
            b = b.base
    for c in classes:
        for m in c.members + c.redeclarations:
            bind_kind(m.kind, m.where)
        for meth in c.methods:
            bind_kind(meth.result, meth.where)
            for p in meth.params:
                bind_kind(p.kind, meth.where)
    for d in model.descriptions:
        for op in d.operators:
            for k in op.operands + [op.result]:
                bind_kind(k, op.where)
    return root


def _check_classes(model, errors):
    def error(where, message):
        errors.append((where.file, where.line, message))

    # Bases first, so that a class sees the finished narrowings of its whole chain.
    ordered, done = [], set()

    def visit(c):
        if c.key in done or c.is_root:
            return
        done.add(c.key)
        if c.base is not None:
            visit(c.base)
        ordered.append(c)

    for c in list(model.classes.values()):
        visit(c)

    for c in ordered:
        if c.base is None:
            continue  # already reported: unknown base or cycle
        names = {}
        for m in c.members + c.redeclarations:
            if m.name in names:
                error(m.where, f"duplicate field '{m.name}' in '{c.key}' (first at line {names[m.name].line})")
                continue
            names[m.name] = m.where
            inherited = c.base.find_field(m.name) if not c.base.is_root else None
            if isinstance(m, Field):
                if inherited is not None:
                    error(m.where, f"field '{m.name}' of '{c.key}' is already declared by "
                                   f"'{inherited[0].owner_key}'; use 'narrow' or 'redeclare'")
                m.owner_key = c.key
                continue
            if inherited is None:
                error(m.where, f"'{m.name}' is not a field of a base class of '{c.key}'")
                continue
            declared, previous = inherited
            m.declared, m.previous = declared, previous
            if isinstance(m, Redeclaration):
                if not previous.is_scalar or m.kind.name != previous.name or m.kind.array != previous.array:
                    error(m.where, f"redeclaration of '{m.name}' as {m.kind.text()} does not keep "
                                   f"its kind {previous.text()}; only scalar fields keep their kind")
                continue
            if not previous.is_object or not m.kind.is_object:
                error(m.where, f"only object and object-array fields can be narrowed, not "
                               f"'{m.name}' as {previous.text()}")
                continue
            if previous.array != m.kind.array:
                error(m.where, f"narrowing of '{m.name}' changes {previous.text()} to {m.kind.text()}")
                continue
            if m.kind.cls is not None and previous.cls is not None and not m.kind.cls.is_subclass_of(previous.cls):
                error(m.where, f"narrowing of '{m.name}' to '{m.kind.name}', which is not a subclass of '{previous.name}'")
        method_names = {}
        for meth in c.methods:
            if meth.name in method_names:
                error(meth.where, f"duplicate method '{meth.name}' in '{c.key}'")
                continue
            method_names[meth.name] = meth.where
            if meth.name in names:
                error(meth.where, f"method '{meth.name}' has the name of a field of '{c.key}'")


def _check_operators(model, errors):
    for d in model.descriptions:
        seen = {}
        for op in d.operators:
            key = operator_key(d.package, op)
            if key in seen:
                errors.append((op.where.file, op.where.line, f"duplicate operator '{key}'"))
            seen[key] = op


def operator_key(package, op):
    return f"{package}::operator_{op.symbol}" + "".join("::" + _key_text(k) for k in op.operands)


def _key_text(kind):
    base = kind.name.replace("::", ".") if kind.is_object else kind.name
    return base + ("[]" if kind.array else "")


def load(paths, texts=None):
    """Reads the descriptions at `paths` (or the given texts) and returns the bound Model.

    Raises DescriptionError with every fault found.
    """
    errors = []
    reader = _Reader(errors)
    descriptions = []
    for i, path in enumerate(paths):
        if texts is not None:
            text = texts[i]
        else:
            try:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            except OSError as e:
                errors.append((path, 0, f"cannot read: {e.strerror}"))
                continue
        descriptions.append(reader.read(path, text))
    model = Model(descriptions)
    if not errors:
        # Binding faults do not hide the checks: they pass over what could not be bound.
        _bind(model, errors)
        _check_classes(model, errors)
        _check_operators(model, errors)
    if errors:
        seen, messages = set(), []
        for file, line, message in sorted(errors, key=lambda e: (e[0], e[1])):
            text = f"{file}:{line}: {message}"
            if text not in seen:
                seen.add(text)
                messages.append(text)
        raise DescriptionError(messages)
    return model
