"""Writes the SWIG declarations of one bundle: the %shared_ptr lines (which every module must
see for the whole base chain before its result typemaps) and the class declarations with the
Python names of the conventions."""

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


def types_fragment(desc, classes, label):
    lines = [BANNER.format(src=label)]
    lines += [f"%shared_ptr({c.cpp_name})\n" for c in base_first(classes)]
    return "".join(lines)


def vector_classes(classes):
    found = {}
    for c in classes:
        kinds = [m.kind for m in c.members]
        for m in c.methods:
            kinds += [m.result] + [p.kind for p in m.params]
        for k in kinds:
            if k.array and k.is_object and k.cls is not None:
                found[k.cls.key] = k.cls
    return [found[k] for k in sorted(found, key=lambda k: k.encode("utf-8"))]


def classes_fragment(desc, classes, label):
    ordered = base_first(classes)
    L = [BANNER.format(src=label), "%{\n"]
    for c in ordered:
        L.append(f'#include "{N.header_path(c)}"\n')
    L.append("%}\n\n")
    for c in ordered:
        L.append(f"%rename({N.python_name(c)}) {c.cpp_name};\n")
    L.append("\n")
    for c in ordered:
        writer = ClassWriter(c, label)
        base = "Mivra::Core::Object" if c.base.is_root else c.base.cpp_name
        L.append("namespace " + " { namespace ".join(["Mivra"] + c.segments[:-1]) + " {\n")
        L.append(f"class {c.short_name} : public {base} {{\npublic:\n")
        L += [f"    {d}\n" if d else "\n" for d in writer.declarations(cpp=False)]
        L.append("};\n" + "}" * (len(c.segments)) + "\n\n")
    vectors = vector_classes(classes)
    if vectors:
        L.append("// A module may define MIVRA_OBJECT_VECTOR itself (for its list typemaps) before this file.\n"
                 "#ifndef MIVRA_OBJECT_VECTOR_DEFINED\n"
                 "%define MIVRA_OBJECT_VECTOR(NAME, CLASS)\n"
                 "%template(NAME) std::vector<std::shared_ptr<CLASS> >;\n"
                 "%enddef\n#endif\n")
        for v in vectors:
            L.append(f"MIVRA_OBJECT_VECTOR({N.vector_name(v)}, {v.cpp_name})\n")
    return "".join(L)
