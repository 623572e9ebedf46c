#!/usr/bin/env python3
"""Loads a model with the kernel module and prints its object tree, then the errors the load
reported.

    python3 examples/print_tree.py <model file> [model name] [--bundles DIR[:DIR...]]

Without --bundles the context takes its bundle directories from MIVRA_BUNDLE_PATH, which is set
to this directory's bundles/ when it is unset. With --bundles the context is given that list and
the environment is not read. The exit status is 1 when the context holds any error.

Each object is printed as its name, the last entry of its type list and its model; its fields
follow one per line, sorted by name and indented below it. An object field that the object owns
is printed in full in its place; any other object is printed as "-> <name>". Arrays list their
elements in brackets.
"""

import argparse
import json
import os
import sys

import kernelmod as km

EXAMPLE_BUNDLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bundles")
INDENT = "  "


def same_object(a, b):
    # Object values compare by identity.
    return km.Any.fromObject(a) == km.Any.fromObject(b)


def describe(obj):
    model = obj.getType()
    text = f"{obj.getName()} <{obj.getTypeList()[-1]}>"
    return text + (f" model {model.toString()}" if model is not None else "")


class TreePrinter:
    def __init__(self, out):
        self.out = out
        self.printed = []  # Objects printed in full, so that shared or cyclic ones print once.

    def line(self, depth, text):
        self.out.write(INDENT * depth + text + "\n")

    def print_object(self, obj, depth):
        self.printed.append(obj)
        self.line(depth, describe(obj))
        self.print_fields(obj, depth + 1)

    def print_fields(self, obj, depth):
        entries = []
        obj.extractEntriesTo(entries)
        for name, value in sorted(entries, key=lambda entry: entry[0]):
            self.print_value(f"{name} = ", value, obj, depth)

    def owned_here(self, child, owner):
        return (same_object(child.getOwner(), owner) and
                not any(same_object(child, seen) for seen in self.printed))

    def print_value(self, prefix, value, owner, depth):
        if value.isObject():
            child = value.asObject()
            if self.owned_here(child, owner):
                self.printed.append(child)
                self.line(depth, prefix + describe(child))
                self.print_fields(child, depth + 1)
            else:
                self.line(depth, prefix + "-> " + child.getName())
        elif value.isArray():
            items = list(value.asArray())
            if not any(item.isObject() or item.isArray() for item in items):
                self.line(depth, prefix + "[" + ", ".join(scalar(i) for i in items) + "]")
                return
            self.line(depth, prefix + "[")
            for item in items:
                self.print_value("", item, owner, depth + 1)
            self.line(depth, "]")
        else:
            self.line(depth, prefix + scalar(value))


def scalar(value):
    if value.isBool():
        return "true" if value.asBool() else "false"
    if value.isInt():
        return str(value.asInt())
    if value.isReal():
        return repr(value.asReal())
    if value.isString():
        return json.dumps(value.asString(), ensure_ascii=False)
    if value.isUndefined():
        return "undefined"
    return value.typeAsString()


def main(argv):
    parser = argparse.ArgumentParser(description="Print the object tree of a model.")
    parser.add_argument("model_file")
    parser.add_argument("model_name", nargs="?", default=None)
    parser.add_argument("--bundles", help="bundle directories joined by ':' "
                                          "(default: MIVRA_BUNDLE_PATH, else the example bundles)")
    args = parser.parse_args(argv)

    if args.bundles is not None:
        # Absolute, as the directory of the loaded file's own bundle is: a bundle reached
        # through two spellings of its path would be parsed twice.
        paths = [os.path.abspath(p) if p else p
                 for p in km.MivraContext.deriveBundlePaths(args.bundles)]
        context = km.MivraContext(paths)
    else:
        os.environ.setdefault("MIVRA_BUNDLE_PATH", EXAMPLE_BUNDLES)
        context = km.MivraContext()

    root = km.loadModelFromFile(args.model_file, args.model_name, context)
    if km.Any.fromObject(root).isObject():
        TreePrinter(sys.stdout).print_object(root, 0)
    else:
        print("(no model was loaded)")

    errors = context.getErrors()
    if errors:
        print(f"{len(errors)} error(s):")
        for error in errors:
            print(f"  error {error.getErrorCode()} at {error.getLine()}:{error.getColumn()} "
                  f"in {error.getSourceId()}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
