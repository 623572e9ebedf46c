"""Command line: generate the files of one bundle from the descriptions of it and of every
bundle its classes build on."""

import argparse
import os
import sys

from . import cppgen, swiggen
from . import names as N
from .description import DescriptionError, load


def outputs(model, package, out_dir):
    """{path: text} of every file the bundle gets."""
    desc = model.package(package)
    if desc is None:
        raise DescriptionError([f"no description declares package '{package}'"])
    label = os.path.basename(desc.path)
    classes = desc.classes
    inc, src, swig = (os.path.join(out_dir, d) for d in ("include", "src", "swig"))
    files = {}
    for c in classes:
        writer = cppgen.ClassWriter(c, label)
        files[os.path.join(inc, N.header_path(c))] = writer.header()
        depth = len(c.segments) - 1
        internal = "../" * depth + "bundle_internal.h"
        files[os.path.join(src, N.source_path(c))] = writer.source(desc.includes).replace(
            '#include "bundle_internal.h"', f'#include "{internal}"', 1)
    files[os.path.join(inc, "mivra", package, "bundle.h")] = cppgen.bundle_header(desc, classes, label)
    files[os.path.join(src, "bundle_internal.h")] = cppgen.bundle_internal(classes, label)
    files[os.path.join(src, "bundle.cpp")] = cppgen.bundle_source(desc, classes, label)
    files[os.path.join(swig, f"{package}_types.i")] = swiggen.types_fragment(desc, classes, label)
    files[os.path.join(swig, f"{package}_classes.i")] = swiggen.classes_fragment(desc, classes, label)
    return files


def write_if_changed(path, text):
    """Keeps an unchanged file's time stamp, so that regenerating rebuilds only what changed."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return False
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)
    return True


def main(argv=None):
    parser = argparse.ArgumentParser(prog="mivragen", description=__doc__)
    parser.add_argument("--package", required=True, help="the bundle to generate")
    parser.add_argument("--out", required=True, help="output directory (in the build tree)")
    parser.add_argument("--list", action="store_true", help="print the output files, one a line, and write nothing")
    parser.add_argument("--stamp", help="file touched after a successful run")
    parser.add_argument("descriptions", nargs="+", help="the bundle's description and those of the bundles below it")
    args = parser.parse_args(argv)
    try:
        model = load(args.descriptions)
        files = outputs(model, args.package, os.path.abspath(args.out))
    except DescriptionError as e:
        for m in e.messages:
            print(m, file=sys.stderr)
        return 1
    if args.list:
        for path in sorted(files):
            print(path.replace(os.sep, "/"))
        return 0
    for path, text in files.items():
        write_if_changed(path, text)
    if args.stamp:
        os.makedirs(os.path.dirname(os.path.abspath(args.stamp)), exist_ok=True)
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("\n".join(sorted(files)) + "\n")
    return 0
