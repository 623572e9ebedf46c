"""Writes the SWIG declarations of one bundle: the shared-pointer types with their result
conversion (which every module needs for the whole base chain, exposed or not) and the class
declarations with the Python names of the conventions.

A module exposes the classes of the bundles whose `_classes.i` it includes and carries the
bundles below them hidden. It says which other bundles it exposes with `#define
MIVRA_EXPOSE_<Package>` before the includes (a module exposing one bundle defines nothing). The
SWIG base of a class is its nearest exposed ancestor, else `Mivra::Core::Object`, so every proxy
derives from the kernel's `Object`; a hidden ancestor stays a cast target of the shared type
table through a `%types` conversion, so a proxy is accepted wherever that ancestor is."""

from . import names as N
from .cppgen import BANNER, ClassWriter


def base_first(classes):
    ordered, done, members = [], set(), {c.key for c in classes}

    def visit(c):
        if c.key in done:
            return
        done.add(c.key)
        if c.base is not None and c.base.key in members:
            visit(c.base)
        ordered.append(c)

    for c in sorted(classes, key=lambda c: c.key.encode("utf-8")):
        visit(c)
    return ordered


def ancestors(cls):
    """The model-class ancestors, nearest first (Mivra::Core::Object left out)."""
    return cls.chain()[1:]


def ancestor_text(cls):
    """The ancestors as the result conversion's fallback list: C++ names joined by ';'."""
    return '"' + ";".join(a.cpp_name for a in ancestors(cls)) + '"'


def expose_macro(package):
    return f"MIVRA_EXPOSE_{package}"


def types_fragment(desc, classes, label):
    ordered = base_first(classes)
    # The wrapper converts results of these classes (exposed or not) to Object: it needs them whole.
    lines = [BANNER.format(src=label), "%{\n"]
    lines += [f'#include "{N.header_path(c)}"\n' for c in ordered]
    lines += ["%}\n\n",
              "// Per class, bases first: %shared_ptr, then the result conversion (most derived proxy;\n"
              "// an empty result falls back to the nearest ancestor that has a proxy class).\n"]
    lines += [f"%mivra_model_class({c.cpp_name}, {ancestor_text(c)})\n" for c in ordered]
    return "".join(lines)


def _foreign_ancestors(cls):
    """Ancestors outside the class's package, nearest first, as (package, [classes])."""
    groups = []
    for a in ancestors(cls):
        if a.package == cls.package:
            continue
        if groups and groups[-1][0] == a.package:
            groups[-1][1].append(a)
        else:
            groups.append((a.package, [a]))
    return groups


def _class_head(cls):
    head = "class {name} : public {base} {{\n"
    if not cls.base.is_root and cls.base.package == cls.package:
        return head.format(name=cls.short_name, base=cls.base.cpp_name)
    lines = []
    for i, (package, members) in enumerate(_foreign_ancestors(cls)):
        lines.append(f"#{'if' if i == 0 else 'elif'} defined({expose_macro(package)})\n")
        lines.append(head.format(name=cls.short_name, base=members[0].cpp_name))
    if not lines:
        return head.format(name=cls.short_name, base="Mivra::Core::Object")
    lines += ["#else\n", head.format(name=cls.short_name, base="Mivra::Core::Object"), "#endif\n"]
    return "".join(lines)


def _hidden_casts(cls):
    """%types conversions to the ancestors of packages the module does not expose."""
    L = []
    for package, members in _foreign_ancestors(cls):
        L.append(f"#if !defined({expose_macro(package)})\n")
        for a in members:
            src, dst = f"std::shared_ptr< {cls.cpp_name} >", f"std::shared_ptr< {a.cpp_name} >"
            L.append(f"%types({src} = {dst}) %{{\n"
                     f"  *newmemory = SWIG_CAST_NEW_MEMORY;\n"
                     f"  return (void *) new {dst}(*({src} *)$from);\n%}}\n")
        L.append("#endif\n")
    return L


def classes_fragment(desc, classes, label):
    ordered = base_first(classes)
    L = [BANNER.format(src=label), "%{\n"]
    for c in ordered:
        L.append(f'#include "{N.header_path(c)}"\n')
    L.append("%}\n\n")
    for c in ordered:
        L.append(f"%rename({N.python_name(c)}) {c.cpp_name};\n")
    # Static methods take their arguments by name too (the description's parameter names). A
    # method bound to a free function (`calls`) is not declared in the class, so not wrapped.
    for c in ordered:
        for m in c.methods:
            if m.static and m.calls is None:
                L.append(f'%feature("kwargs") {c.cpp_name}::{m.name};\n')
    L.append("\n")
    for c in ordered:
        writer = ClassWriter(c, label)
        L += _hidden_casts(c)
        L.append("namespace " + " { namespace ".join(["Mivra"] + c.segments[:-1]) + " {\n")
        L.append(_class_head(c) + "public:\n")
        L += [f"    {d}\n" if d else "\n" for d in writer.declarations(cpp=False)]
        L.append("};\n" + "}" * (len(c.segments)) + "\n\n")
    # One vector type per class of the bundle (a module names no vector of another bundle's class).
    for c in ordered:
        L.append(f"%mivra_object_vector_template({N.vector_name(c)}, {c.cpp_name}, {ancestor_text(c)})\n")
    return "".join(L)
