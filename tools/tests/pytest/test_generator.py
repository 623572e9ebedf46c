"""Input checks of the model-class generator and the behaviour of its command line."""

import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import TOOLS_DIR
from mivragen.description import DescriptionError, load
from mivragen.generate import main

SCRIPT = os.path.join(TOOLS_DIR, "generate_bundle.py")

BASE = """\
package Base
class Base::Thing : Mivra::Core::Object
    field size Real
class Base::Part : Mivra::Core::Object
class Base::Holder : Mivra::Core::Object
    field part Base::Part
    field parts Base::Part[]
    field count Int
"""


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(textwrap.dedent(text))
    return str(path)


def errors_of(tmp_path, text, base=BASE):
    paths = [write(tmp_path, "base.classes", base)] if base else []
    paths.append(write(tmp_path, "pkg.classes", text))
    with pytest.raises(DescriptionError) as info:
        load(paths)
    return info.value.messages


# Each row: case name, description text of package Pkg, the expected `file:line: message`.
ERROR_CASES = [
    ("unknown base", """\
        package Pkg
        class Pkg::A : Base::Missing
        """, "pkg.classes:2: unknown base class 'Base::Missing'"),
    ("unknown field class", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field other Pkg::Nowhere
        """, "pkg.classes:3: unknown class 'Pkg::Nowhere'"),
    ("unknown kind", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field ratio Float
        """, "pkg.classes:3: unknown kind 'Float'"),
    ("unknown parameter class", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            static make(x Pkg::B) -> Real
        """, "pkg.classes:3: unknown class 'Pkg::B'"),
    ("duplicate field", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field x Real

            field x Int
        """, "pkg.classes:5: duplicate field 'x' in 'Pkg::A' (first at line 3)"),
    ("field shadowing a base field", """\
        package Pkg
        class Pkg::A : Base::Thing
            field size Real
        """, "pkg.classes:3: field 'size' of 'Pkg::A' is already declared by 'Base::Thing'; use 'narrow' or 'redeclare'"),
    ("narrowing to a non-subclass", """\
        package Pkg
        class Pkg::Other : Mivra::Core::Object
        class Pkg::H : Base::Holder
            narrow part Pkg::Other
        """, "pkg.classes:4: narrowing of 'part' to 'Pkg::Other', which is not a subclass of 'Base::Part'"),
    ("narrowing to the same class", """\
        package Pkg
        class Pkg::H : Base::Holder
            narrow part Base::Part
        """, "pkg.classes:3: narrowing of 'part' to 'Base::Part', which is not a subclass of 'Base::Part'"),
    ("narrowing below an earlier narrowing", """\
        package Pkg
        class Pkg::P1 : Base::Part
        class Pkg::P2 : Base::Part
        class Pkg::H1 : Base::Holder
            narrow part Pkg::P1
        class Pkg::H2 : Pkg::H1
            narrow part Pkg::P2
        """, "pkg.classes:7: narrowing of 'part' to 'Pkg::P2', which is not a subclass of 'Pkg::P1'"),
    ("narrowing an array to a single object", """\
        package Pkg
        class Pkg::P : Base::Part
        class Pkg::H : Base::Holder
            narrow parts Pkg::P
        """, "pkg.classes:4: narrowing of 'parts' changes Base::Part[] to Pkg::P"),
    ("narrowing a scalar", """\
        package Pkg
        class Pkg::H : Base::Holder
            narrow count Int
        """, "pkg.classes:3: only object and object-array fields can be narrowed, not 'count' as Int"),
    ("narrowing a field no base has", """\
        package Pkg
        class Pkg::P : Base::Part
        class Pkg::H : Base::Holder
            narrow spare Pkg::P
        """, "pkg.classes:4: 'spare' is not a field of a base class of 'Pkg::H'"),
    ("redeclaration changing the kind", """\
        package Pkg
        class Pkg::H : Base::Holder
            redeclare count Real
        """, "pkg.classes:3: redeclaration of 'count' as Real does not keep its kind Int; only scalar fields keep their kind"),
    ("redeclaration of an object field", """\
        package Pkg
        class Pkg::H : Base::Holder
            redeclare part Base::Part
        """, "pkg.classes:3: redeclaration of 'part' as Base::Part does not keep its kind Base::Part; only scalar fields keep their kind"),
    ("duplicate class", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
        class Pkg::A : Mivra::Core::Object
        """, "pkg.classes:3: duplicate class 'Pkg::A' (first declared at {dir}/pkg.classes:2)"),
    ("class outside the package", """\
        package Pkg
        class Other::A : Mivra::Core::Object
        """, "pkg.classes:2: class 'Other::A' is not in package 'Pkg'"),
    ("class directly named as the package", """\
        package Pkg
        class Pkg : Mivra::Core::Object
        """, "pkg.classes:2: class 'Pkg' is not in package 'Pkg'"),
    ("cycle of bases", """\
        package Pkg
        class Pkg::A : Pkg::B
        class Pkg::B : Pkg::A
        """, "pkg.classes:2: class 'Pkg::A' is its own base through 'Pkg::B'"),
    ("unknown directive", """\
        package Pkg
        klass Pkg::A : Mivra::Core::Object
        """, "pkg.classes:2: unknown directive 'klass'"),
    ("unknown class line", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            feild x Real
        """, "pkg.classes:3: unknown class line 'feild'"),
    ("member outside a class", """\
        package Pkg
            field x Real
        """, "pkg.classes:2: indented line outside a class"),
    ("missing package", """\
        class Pkg::A : Mivra::Core::Object
        """, "pkg.classes:1: missing 'package' line"),
    ("constant of the wrong kind", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field n Int = 1.5
        """, "pkg.classes:3: invalid Int constant '1.5'"),
    ("constant out of range", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field n Int = 9223372036854775808
        """, "pkg.classes:3: invalid Int constant '9223372036854775808'"),
    ("Real constant beyond the double range", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field r Real = 1e400
        """, "pkg.classes:3: invalid Real constant '1e400'"),
    ("constant on an object field", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field p Base::Part = 1
        """, "pkg.classes:3: a constant needs a Real, Int, Bool or String field, not Base::Part"),
    ("duplicate method", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            static make() -> Real
            member make() -> Real
        """, "pkg.classes:4: duplicate method 'make' in 'Pkg::A'"),
    ("method named as a field", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field size Real
            member size() -> Real
        """, "pkg.classes:4: method 'size' has the name of a field of 'Pkg::A'"),
    ("malformed method", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            member size -> Real
        """, "pkg.classes:3: method expects: <name>(<param> <kind>, ...) -> <kind> [const] [calls <function>]"),
    ("Void parameter", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            static make(x Void) -> Real
        """, "pkg.classes:3: Void is only a method result"),
    ("const static method", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            static make() -> Real const
        """, "pkg.classes:3: unexpected 'const' after the method result"),
    ("order that is not a permutation", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            static make(x Real, y Real) -> Real order 1 1
        """, "pkg.classes:3: order expects a permutation of the parameter indices, got '1 1'"),
    ("order beyond the parameters", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            member make(x Real) -> Real const order 0 1
        """, "pkg.classes:3: order expects a permutation of the parameter indices, got '0 1'"),
    ("order without indices", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            static make(x Real) -> Real order x
        """, "pkg.classes:3: order expects a permutation of the parameter indices, got 'x'"),
    ("unknown operator", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
        operator % (Pkg::A, Pkg::A) -> Pkg::A
        """, "pkg.classes:3: unknown operator '%'"),
    ("duplicate operator", """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
        operator + (Pkg::A, Real) -> Pkg::A
        operator + (Pkg::A, Real) -> Real
        """, "pkg.classes:4: duplicate operator 'Pkg::operator_+::Pkg.A::Real'"),
]


@pytest.mark.parametrize("text,expected", [c[1:] for c in ERROR_CASES], ids=[c[0] for c in ERROR_CASES])
def test_input_errors_name_file_and_line(tmp_path, text, expected):
    messages = errors_of(tmp_path, text)
    assert f"{tmp_path}/{expected.format(dir=tmp_path)}" in messages, messages


def test_all_faults_are_reported_in_line_order(tmp_path):
    messages = errors_of(tmp_path, """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field x Float
            field y Real
            field y Real
        class Pkg::B : Pkg::Missing
        """)
    assert messages == [f"{tmp_path}/pkg.classes:3: unknown kind 'Float'",
                        f"{tmp_path}/pkg.classes:5: duplicate field 'y' in 'Pkg::A' (first at line 4)",
                        f"{tmp_path}/pkg.classes:6: unknown base class 'Pkg::Missing'"]
    # Syntax faults stop before binding, so a broken line cannot cascade.
    messages = errors_of(tmp_path, """\
        package Pkg
        class Pkg::A Mivra::Core::Object
            field y Real
        class Pkg::B : Pkg::Missing
        """)
    assert messages == [f"{tmp_path}/pkg.classes:2: class expects: class <Package>::...::<Name> : <Base>",
                        f"{tmp_path}/pkg.classes:3: indented line outside a class"]


def test_valid_description_binds_chains_across_descriptions(tmp_path):
    paths = [write(tmp_path, "base.classes", BASE), write(tmp_path, "pkg.classes", """\
        package Pkg
        include "mivra/Pkg/Hand.h"
        class Pkg::P : Base::Part  # a comment
        class Pkg::Q : Pkg::P
        class Pkg::H : Base::Holder
            narrow part Pkg::P
            narrow parts Pkg::P[]
            redeclare count Int
            field label String = "a # b"
            field root String = "c:\\\\" # ends with an escaped backslash
        class Pkg::K : Pkg::H
            narrow part Pkg::Q
            static make(items Pkg::Q[], n Int) -> Pkg::K calls Mivra::Pkg::makeK
            member total() -> Real[] const
        operator * (Real, Pkg::H) -> Pkg::H
        """)]
    model = load(paths)
    k = model.classes["Pkg::K"]
    assert [c.key for c in k.chain()] == ["Pkg::K", "Pkg::H", "Base::Holder"]
    assert k.find_field("part")[1].name == "Pkg::Q"
    assert k.find_field("parts")[1].text() == "Pkg::P[]"
    assert model.classes["Pkg::H"].fields[0].constant == "a # b"
    assert model.classes["Pkg::H"].fields[1].constant == "c:\\"
    assert k.methods[0].calls == "Mivra::Pkg::makeK"
    assert k.methods[1].const and k.methods[1].result.text() == "Real[]"


def run_cli(args):
    return subprocess.run([sys.executable, SCRIPT] + args, capture_output=True, text=True)


def test_command_line_fails_with_file_and_line(tmp_path):
    bad = write(tmp_path, "bad.classes", """\
        package Bad
        class Bad::A : Bad::Nowhere
        """)
    result = run_cli(["--package", "Bad", "--out", str(tmp_path / "out"), bad])
    assert result.returncode == 1
    assert result.stderr.strip() == f"{bad}:2: unknown base class 'Bad::Nowhere'"
    assert not (tmp_path / "out").exists()


def test_command_line_needs_the_package_among_the_descriptions(tmp_path):
    base = write(tmp_path, "base.classes", BASE)
    result = run_cli(["--package", "Elsewhere", "--out", str(tmp_path / "out"), base])
    assert result.returncode == 1
    assert "no description declares package 'Elsewhere'" in result.stderr


def test_listing_matches_what_is_written_and_unchanged_files_keep_their_time(tmp_path):
    base = write(tmp_path, "base.classes", BASE)
    out = tmp_path / "out"
    listed = run_cli(["--package", "Base", "--out", str(out), "--list", base]).stdout.split()
    assert main(["--package", "Base", "--out", str(out), "--stamp", str(out / "stamp"), base]) == 0
    written = sorted(str(p) for p in out.rglob("*") if p.is_file() and p.name != "stamp")
    assert written == sorted(listed)
    assert f"{out}/include/mivra/Base/Holder.h" in listed
    assert f"{out}/src/Base/Holder.cpp" in listed
    assert f"{out}/swig/Base_classes.i" in listed

    header = out / "include/mivra/Base/Holder.h"
    os.utime(header, (1, 1))
    assert main(["--package", "Base", "--out", str(out), base]) == 0
    assert header.stat().st_mtime == 1


def generated(tmp_path, base, text, package="Pkg"):
    paths = [write(tmp_path, "base.classes", base), write(tmp_path, "pkg.classes", text)]
    out = tmp_path / "out"
    assert main(["--package", package, "--out", str(out)] + paths) == 0
    return out


def test_generated_names_follow_the_conventions(tmp_path):
    out = generated(tmp_path, BASE, """\
        package Pkg
        class Pkg::Signals::Angle : Mivra::Core::Object
            static create(v Real) -> Pkg::Signals::Angle
            member value() -> Real
        class Pkg::System : Mivra::Core::Object
            field parts Base::Part[]
            member run() -> Void
        """)
    src = (out / "src/Pkg/Signals/Angle.cpp").read_text()
    assert "Pkg__Signals__Angle__methodMap" in src
    assert 'extern "C" MIVRA_GENERATED_EXPORT Mivra::Core::Any Pkg__Signals_Angle_wrapper_create(' in src
    assert "Pkg__Signals_Angle_wrapper_value(Mivra::Core::Object* receiver" in src
    assert "Angle__factory__create()" in src and "namespace Mivra::Pkg::Signals {" in src
    reg = (out / "src/bundle.cpp").read_text()
    assert 'void Pkg_register_factories(Mivra::Core::EvaluatorContext* context)' in reg
    # Classes in byte order of their keys; static methods under "<key>::<method>".
    assert reg.index('registerFactory("Pkg::Signals::Angle"') < reg.index('registerFactory("Pkg::System"')
    assert 'registerStaticMethod("Pkg::Signals::Angle::create", &Pkg__Signals_Angle_wrapper_create)' in reg
    assert 'Pkg__System__methodMap["run"] = &Pkg_System_wrapper_run;' in reg
    swig = (out / "swig/Pkg_classes.i").read_text()
    assert "%rename(Signals_Angle) Mivra::Pkg::Signals::Angle;" in swig
    assert "%rename(System) Mivra::Pkg::System;" in swig
    assert '%feature("kwargs") Mivra::Pkg::Signals::Angle::create;' in swig
    # One vector type per class of the bundle, none for another bundle's class (Base::Part).
    vectors = [line for line in swig.splitlines() if line.startswith("%mivra_object_vector_template(")]
    assert vectors == ['%mivra_object_vector_template(Pkg_Signals_Angle_Vector, Mivra::Pkg::Signals::Angle, "")',
                       '%mivra_object_vector_template(Pkg_System_Vector, Mivra::Pkg::System, "")']
    types = (out / "swig/Pkg_types.i").read_text()
    assert '%mivra_model_class(Mivra::Pkg::Signals::Angle, "")' in types


def test_order_sets_the_bindings_conversion_order(tmp_path):
    out = generated(tmp_path, BASE, """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            static make(name String, parts Base::Part[], size Real) -> Real order 2 0 1
            member plain(name String, size Real) -> Real
        """)
    src = (out / "src/Pkg/A.cpp").read_text()
    make = src[src.index("Pkg_A_wrapper_make("):]
    # The length check first, then the arguments in the given order; the call keeps parameter order.
    reads = [make.index(f"read(args[{i}])") for i in (2, 0, 1)]
    assert make.index("args.size() < 3") < reads[0] < reads[1] < reads[2]
    assert "Mivra::Pkg::A::make(a0, a1, a2)" in make
    plain = src[src.index("Pkg_A_wrapper_plain("):]
    assert plain.index("read(args[0])") < plain.index("read(args[1])")


def test_swig_declarations_come_base_first(tmp_path):
    out = generated(tmp_path, BASE, """\
        package Pkg
        class Pkg::A : Pkg::Z
        class Pkg::Z : Base::Part
        """)
    types = (out / "swig/Pkg_types.i").read_text()
    # The result conversion's fallbacks: the ancestors, nearest first.
    assert types.index('%mivra_model_class(Mivra::Pkg::Z, "Mivra::Base::Part")') < \
        types.index('%mivra_model_class(Mivra::Pkg::A, "Mivra::Pkg::Z;Mivra::Base::Part")')
    classes = (out / "swig/Pkg_classes.i").read_text()
    assert classes.index("class Z : public") < classes.index("class A : public Mivra::Pkg::Z")


MID = """\
package Mid
class Mid::M : Base::Thing
"""


@pytest.mark.skipif(not shutil.which("swig"), reason="needs swig")
@pytest.mark.parametrize("exposed, bases, casts", [
    ((), {"A": "Mivra::Core::Object", "B": "Mivra::Pkg::A", "C": "Mivra::Core::Object"},
     {("A", "Mid::M"), ("A", "Base::Thing"), ("B", "Mid::M"), ("B", "Base::Thing")}),
    (("Mid",), {"A": "Mivra::Mid::M", "B": "Mivra::Pkg::A", "C": "Mivra::Core::Object"},
     {("A", "Base::Thing"), ("B", "Base::Thing")}),
    (("Base",), {"A": "Mivra::Base::Thing", "B": "Mivra::Pkg::A", "C": "Mivra::Core::Object"},
     {("A", "Mid::M"), ("B", "Mid::M")}),
    (("Mid", "Base"), {"A": "Mivra::Mid::M", "B": "Mivra::Pkg::A", "C": "Mivra::Core::Object"}, set()),
], ids=["own-only", "mid", "base", "all"])
def test_swig_base_is_the_nearest_exposed_ancestor(tmp_path, exposed, bases, casts):
    paths = [write(tmp_path, "base.classes", BASE), write(tmp_path, "mid.classes", MID),
             write(tmp_path, "pkg.classes", """\
                package Pkg
                class Pkg::A : Mid::M
                class Pkg::B : Pkg::A
                class Pkg::C : Mivra::Core::Object
                """)]
    out = tmp_path / "out"
    assert main(["--package", "Pkg", "--out", str(out)] + paths) == 0
    defines = [f"-DMIVRA_EXPOSE_{p}" for p in exposed]
    done = subprocess.run(["swig", "-c++", "-python", "-E"] + defines + [str(out / "swig/Pkg_classes.i")],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    found = dict(re.findall(r"class (\w+) : public ([\w:]+) \{", done.stdout))
    assert found == bases
    pairs = set(re.findall(r"%types\(std::shared_ptr< Mivra::Pkg::(\w+) > = std::shared_ptr< Mivra::([\w:]+) >\)",
                           done.stdout))
    assert pairs == casts


def test_keyword_field_gets_an_accessor_with_a_trailing_underscore(tmp_path):
    out = generated(tmp_path, BASE, """\
        package Pkg
        class Pkg::A : Mivra::Core::Object
            field default Real
        """)
    header = (out / "include/mivra/Pkg/A.h").read_text()
    assert "double default_() const;" in header
    assert "double m_default{};" in header
    assert 'if (key == "default")' in (out / "src/Pkg/A.cpp").read_text()


@pytest.mark.skipif(not shutil.which("cmake"), reason="needs cmake")
def test_description_error_stops_the_cmake_run(tmp_path):
    bad = write(tmp_path, "bad.classes", """\
        package Bad
        class Bad::A : Mivra::Core::Object
            field x Real
            field x Real
        """)
    project = tmp_path / "project"
    project.mkdir()
    (project / "CMakeLists.txt").write_text(textwrap.dedent(f"""\
        cmake_minimum_required(VERSION 3.20)
        project(GeneratorCheck NONE)
        include({TOOLS_DIR}/MivraBundle.cmake)
        mivra_generate_bundle(Bad DESCRIPTION {bad})
        """))
    result = subprocess.run(["cmake", "-S", str(project), "-B", str(tmp_path / "build"),
                             f"-DPython3_EXECUTABLE={sys.executable}"], capture_output=True, text=True)
    assert result.returncode != 0
    assert f"{bad}:4: duplicate field 'x' in 'Bad::A' (first at line 3)" in result.stderr
