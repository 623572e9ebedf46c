"""A bundle file whose analysis finds an error in every line: the document lists its first
1,000 errors and one 30004, and the bundle's good model loads within a modest memory cap.
Under any tighter cap the load ends in 30004 without ending the process, and the context
still goes and a new one loads."""

import os
import subprocess
import sys

import pytest

# In a child whose address space is capped the given number of MB above its size once kernelmod
# is imported. The sanitizers' runtime reserves terabytes of address space, so no such cap can
# work there.
CAPPED_LOAD_CHILD = r"""
import resource
import sys
import threading

import kernelmod as km

bundles, good, dup, margin, where = sys.argv[1:6]
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (int(margin) << 20), resource.RLIM_INFINITY))

def load():
    context = km.MivraContext([bundles])
    root = km.loadModelFromFile(good, None, context)
    errors = [(e.getErrorCode(), e.getSourceId()) for e in context.getErrors()]
    if km.Any.fromObject(root).isUndefined():
        print("no root", errors[-1][0])
    else:
        print(root.getDynamic("x").asInt())
        print(len(errors), sum(source == dup for _, source in errors), errors[-1][0],
              all(source == dup for _, source in errors))
    # The context goes with every tree it read still in memory: that must not need more of it.
    del root, context
    again = km.loadModelFromString("A:\n    y is Int: 7\n", None, km.MivraContext())
    print("again", again.getDynamic("y").asInt())

if where == "thread":
    worker = threading.Thread(target=load)
    worker.start()
    worker.join()
else:
    load()
"""

skip_under_sanitizers = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizers reserve more address space than any cap leaves")


def capped_load(bundles, good, dup, margin_mb, where="main"):
    result = subprocess.run(
        [sys.executable, "-c", CAPPED_LOAD_CHILD, str(bundles), str(good), str(dup),
         str(margin_mb), where],
        capture_output=True, text=True, env=os.environ)
    assert result.returncode == 0, (margin_mb, result.stderr[-2000:])
    return [line for line in result.stdout.splitlines() if "] [" not in line]


@skip_under_sanitizers
@pytest.mark.parametrize("flood", [
    # 8 MB each: a model declared four million times, or a variable declared half a million
    # times in one model. Each declaration is a node of the syntax tree, and each is checked
    # against the others of its name.
    "x\n" * 4_000_000,
    "M:\n" + "    x is Int: 1\n" * 500_000,
], ids=["models", "members"])
def test_duplicate_flood_in_a_bundle_leaves_its_good_model_loadable(bundle_beside_good_model,
                                                                     flood):
    bundles, good, dup = bundle_beside_good_model("Dup.mivra")
    dup.write_text(flood)
    assert capped_load(bundles, good, dup, 1536) == ["42", "1001 1001 30004 True", "again 7"]


@skip_under_sanitizers
@pytest.mark.parametrize("where", ["main", "thread"])
def test_duplicate_flood_under_tighter_caps_ends_in_30004_or_loads(bundle_beside_good_model,
                                                                    where):
    # Two million declarations take some 500 MB: the caps run out in the parse of the flood
    # (its own 30004, the good model loads), in its analysis (no root) or not at all.
    bundles, good, dup = bundle_beside_good_model("Dup.mivra")
    dup.write_text("x\n" * 2_000_000)
    outcomes = set()
    for margin in range(100, 801, 50):
        lines = capped_load(bundles, good, dup, margin, where)
        assert lines[-1] == "again 7", (margin, lines)
        if lines[0].startswith("no root"):
            assert lines == ["no root 30004", "again 7"], (margin, lines)
            outcomes.add("no root")
        else:
            assert lines[0] == "42", (margin, lines)
            outcomes.add(lines[1])
    # Each way out is taken somewhere in the sweep.
    assert {"no root", "1 1 30004 True", "1001 1001 30004 True"} <= outcomes, outcomes
