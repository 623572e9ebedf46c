"""One document's errors from the lexer and the parser are counted together in reading order:
its first 1,000 are listed, the place of the 1,001st gets one 30004, and nothing after it is
read. A junk file costs what reading it costs and never takes its bundle's good models along."""

import os
import subprocess
import sys

import pytest

import kernelmod as km

CAP = 1000
MODEL_AFTER = "R:\n    a is Int: 1\n"


def parse_errors(context):
    # The lexer's and the parser's errors, the cap's 30004 and the 30008 of a model not found;
    # the analysis' (a document-level "x y" declares a model x on every such line) are left out.
    return [(e.getErrorCode(), e.getLine(), e.getColumn()) for e in context.getErrors()
            if e.getErrorCode() < 20000 or e.getErrorCode() in (30004, 30008)]


def error_lines(kinds, indent=""):
    """The text of one error per line ("$" for the lexer, "x y" for the parser) and the errors
    the document lists for it: those of its first 1,000 lines, then the 30004 of the next."""
    text, expected = "", []
    first = 2 if indent else 1
    for i, lexer in enumerate(kinds):
        text += indent + ("$" if lexer else "x y") + "\n"
        code = 10004 if lexer else (10012 if indent else 10007)
        place = (first + i, len(indent) + (2 if lexer else 3))
        if i < CAP:
            expected.append((code,) + place)
        elif i == CAP:
            expected.append((30004,) + place)
    return text, expected


ORDERS = {
    "lexer_first": lambda i: i % 2 == 0,
    "parser_first": lambda i: i % 2 == 1,
    "lexer_block_then_parser_block": lambda i: i < 600,
    "parser_block_then_lexer_block": lambda i: i >= 600,
    "blocks_of_3_and_5": lambda i: i % 8 < 3,
}


@pytest.mark.parametrize("in_model", [False, True], ids=["document", "model_body"])
@pytest.mark.parametrize("count", [999, 1000, 1001, 1002, 1200])
@pytest.mark.parametrize("order", sorted(ORDERS))
def test_errors_of_one_document_in_reading_order(order, count, in_model):
    kinds = [ORDERS[order](i) for i in range(count)]
    body, expected = error_lines(kinds, "    " if in_model else "")
    text = ("M:\n" + body + "    b is Int: 2\n" if in_model else body) + MODEL_AFTER
    context = km.MivraContext([])
    root = km.loadModelFromString(text, "R", context)
    found = parse_errors(context)
    if count <= CAP:
        # The analysis' errors of the same document (at document level each "x y" line declares
        # a model x again) count against the same cap after these: past it one 30004 says so.
        assert found[:len(expected)] == expected
        assert [e[0] for e in found[len(expected):]] in ([], [30004])
        assert root.getDynamic("a").asInt() == 1
    else:
        # The model after the cut is never read.
        assert found[:-1] == expected
        assert found[-1][0] == 30008
        assert km.Any.fromObject(root).isUndefined()


def test_parser_errors_then_lexer_errors_stop_at_the_1001st_line():
    context = km.MivraContext([])
    root = km.loadModelFromString("x y\n" * 600 + "$\n" * 600 + MODEL_AFTER, "R", context)
    found = parse_errors(context)
    assert found[:600] == [(10007, line, 3) for line in range(1, 601)]
    assert found[600:1000] == [(10004, line, 2) for line in range(601, 1001)]
    assert found[1000] == (30004, 1001, 2)
    assert [code for code, _, _ in found[1001:]] == [30008]
    assert km.Any.fromObject(root).isUndefined()


# Loads in a child process whose address space is capped a little above its size once the
# modules are imported. Before, the token array of a junk file was reserved for every byte that
# could start a token (56 bytes each), and the whole load ended in one 30004. The sanitizers'
# runtime reserves terabytes of address space, so no such cap can work in that build.
BUNDLE_CHILD = r"""
import resource
import sys

import kernelmod as km

bundles, good, margin = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (margin << 20), resource.RLIM_INFINITY))

context = km.MivraContext([bundles])
root = km.loadModelFromFile(good, None, context)
print(root.getDynamic("x").asInt())
errors = [(e.getErrorCode(), e.getLine(), e.getColumn(), e.getSourceId().endswith("Junk.mivra"))
          for e in context.getErrors()]
# The junk file's own errors from reading it; the analysis may add its own about what was read.
junk = [e[:3] for e in errors if e[3] and (e[0] < 20000 or e[0] == 30004)]
print(len(junk), junk[-1], len([e for e in errors if not e[3]]))
"""


def run_child(bundles, good, margin):
    result = subprocess.run([sys.executable, "-c", BUNDLE_CHILD, str(bundles), str(good),
                             str(margin)], capture_output=True, text=True, env=os.environ)
    assert result.returncode == 0, result.stderr[-2000:]
    # The log's lines are not the child's answer.
    return [line for line in result.stdout.splitlines() if "] [" not in line]


def fill(path, pattern, size):
    with open(path, "wb") as out:
        out.write(pattern * (size // len(pattern)))


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than any cap leaves")
@pytest.mark.parametrize("pattern, last", [
    (b"$", (30004, 1, 2002)),
    (b"$\n", (30004, 1001, 2)),
    (b"A 5\n", (30004, 1001, 3)),
    (b"\0", (30004, 1, 2002)),
], ids=["dollars", "dollar_lines", "name_and_number_lines", "nul_bytes"])
def test_junk_file_leaves_the_good_model_of_its_bundle(bundle_beside_good_model, pattern, last):
    # 16 MB of junk under a cap of 200 MB more than the child holds after import: the text is
    # read once, and only the tokens up to the 1,001st error are made.
    bundles, good, junk = bundle_beside_good_model("Junk.mivra")
    fill(junk, pattern, 16 << 20)
    assert run_child(bundles, good, 200) == ["42", f"{CAP + 1} {last} 0"]


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than any cap leaves")
def test_junk_file_too_large_to_read_is_its_own_30004(bundle_beside_good_model):
    # A sparse file of 2 GB: memory cannot hold its text, so its read fails alone.
    bundles, good, junk = bundle_beside_good_model("Junk.mivra")
    with open(junk, "wb") as out:
        out.truncate(2 << 30)
    assert run_child(bundles, good, 300) == ["42", "1 (30004, 1, 1) 0"]
