"""The generated names, one place for the naming rules of the conventions."""

from .description import CPP_KEYWORDS, OPERATOR_WORDS, SCALARS

CPP_SCALARS = {"Real": "double", "Int": "std::int64_t", "Bool": "bool", "String": "std::string"}


def header_path(cls):
    return "mivra/" + "/".join(cls.segments) + ".h"


def source_path(cls):
    return "/".join(cls.segments) + ".cpp"


def namespace(cls):
    return "Mivra::" + "::".join(cls.segments[:-1])


def factory_name(cls):
    return cls.short_name + "__factory__create"


def table_name(cls):
    return "__".join(cls.segments) + "__methodMap"


def binding_name(cls, method):
    seg = cls.segments
    middle = ("__" + "__".join(seg[1:-1])) if len(seg) > 2 else ""
    return f"{seg[0]}{middle}_{seg[-1]}_wrapper_{method.name}"


def accessor_name(name):
    return name + "_" if name in CPP_KEYWORDS else name


def member_name(name):
    return "m_" + name


def python_name(cls):
    return "_".join(cls.segments[1:])


def vector_name(cls):
    return "_".join(cls.segments) + "_Vector"


def adapter_name(op):
    parts = ["operator", OPERATOR_WORDS[op.symbol]]
    for k in op.operands:
        parts.append(k.name.replace("::", "_") + ("_Array" if k.array else ""))
    return "_".join(parts)


def element_type(kind):
    if kind.name in SCALARS:
        return CPP_SCALARS[kind.name]
    return f"std::shared_ptr<Mivra::{kind.name}>"


def value_type(kind):
    """The C++ type of a field member, accessor result or method result of this kind."""
    if kind.name == "Void":
        return "void"
    t = element_type(kind)
    return f"std::vector<{t}>" if kind.array else t


def param_type(kind):
    t = value_type(kind)
    if kind.array or kind.name in ("String",) or kind.is_object:
        return f"const {t}&"
    return t
