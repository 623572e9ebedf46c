"""A bundle file whose analysis finds an error in every line: the document lists its first
1,000 errors and one 30004, and the bundle's good model loads within a modest memory cap."""

import os
import subprocess
import sys

import pytest

# In a child whose address space is capped 1.5 GB above its size once kernelmod is imported.
# The sanitizers' runtime reserves terabytes of address space, so no such cap can work there.
CAPPED_LOAD_CHILD = r"""
import resource
import sys

import kernelmod as km

bundles, good, dup = sys.argv[1:4]
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (1536 << 20), resource.RLIM_INFINITY))

context = km.MivraContext([bundles])
root = km.loadModelFromFile(good, None, context)
print(root.getDynamic("x").asInt())
errors = [(e.getErrorCode(), e.getSourceId()) for e in context.getErrors()]
print(len(errors), sum(source == dup for _, source in errors), errors[-1][0],
      all(source == dup for _, source in errors))
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than any cap leaves")
def test_duplicate_flood_in_a_bundle_leaves_its_good_model_loadable(tmp_path):
    bundle = tmp_path / "bundles" / "B"
    bundle.mkdir(parents=True)
    (bundle / "config.mivra").write_text('config is BundleConfig:\n    name: "B"\n')
    good = bundle / "Good.mivra"
    good.write_text("G:\n    x is Int: 41 + 1\n")
    dup = bundle / "Dup.mivra"
    # 4 MB: a model declared two million times, each declaration a node of the syntax tree.
    dup.write_text("x\n" * 2_000_000)
    result = subprocess.run(
        [sys.executable, "-c", CAPPED_LOAD_CHILD, str(tmp_path / "bundles"), str(good), str(dup)],
        capture_output=True, text=True, env=os.environ)
    assert result.returncode == 0, result.stderr[-2000:]
    lines = [line for line in result.stdout.splitlines() if "] [" not in line]
    assert lines == ["42", "1001 1001 30004 True"], result.stderr[-2000:]
