"""The error reporter and the error records."""

import pytest

import kernelmod as km


def test_new_reporter_is_empty():
    reporter = km.ErrorReporter()
    assert reporter.getErrorCount() == 0
    assert reporter.getErrors() == []


def test_errors_are_listed_in_the_order_reported():
    reporter = km.ErrorReporter()
    first = km.Error.create(30003, 4, 5, "model.mivra")
    reporter.reportError(first)
    reporter.reportError(km.CycleFoundError.create(1, 2, "<no file>", "M", "a, b"))
    reporter.reportError(first)
    errors = reporter.getErrors()
    assert reporter.getErrorCount() == 3
    assert [(e.getErrorCode(), e.getLine(), e.getColumn(), e.getSourceId()) for e in errors] == [
        (30003, 4, 5, "model.mivra"), (20008, 1, 2, "<no file>"), (30003, 4, 5, "model.mivra")]


@pytest.mark.parametrize("make, cast, read, expected", [
    (lambda: km.CycleFoundError.create(1, 2, "s", "Model", "x, y"), "asCycleFoundError",
     lambda e: (e.getModelName(), e.getCyclicNodesAsString()), ("Model", "x, y")),
    (lambda: km.MissingAssignmentError.create(1, 2, "s", "a.b"), "asMissingAssignmentError",
     lambda e: e.getVarDeclarationPath(), "a.b"),
    (lambda: km.CircularDependency.create(1, 2, "s", "a, b"), "asCircularDependencyError",
     lambda e: e.getCycleAsString(), "a, b"),
    (lambda: km.ModelDeclarationNotFound.create(1, 2, "s", "Name"), "asModelDeclarationNotFound",
     lambda e: e.getModelName(), "Name"),
    (lambda: km.StringParameterError.create(10004, 1, 2, "s", "text"), "asStringParameterError",
     lambda e: (e.getErrorCode(), e.getStringParameter()), (10004, "text")),
], ids=["cycle", "missing-assignment", "circular", "model-not-found", "string-parameter"])
def test_each_record_answers_only_its_own_cast(make, cast, read, expected):
    casts = ["asCycleFoundError", "asMissingAssignmentError", "asCircularDependencyError",
             "asModelDeclarationNotFound", "asStringParameterError"]
    reporter = km.ErrorReporter()
    reporter.reportError(make())
    stored = reporter.getErrors()[0]
    assert [c for c in casts if getattr(stored, c)() is not None] == [cast]
    assert read(getattr(stored, cast)()) == expected


def test_plain_error_is_no_subclass():
    error = km.Error.create(30003, 0, 0, "")
    assert [error.asCycleFoundError(), error.asMissingAssignmentError(),
            error.asCircularDependencyError(), error.asModelDeclarationNotFound(),
            error.asStringParameterError()] == [None] * 5


def test_reporting_nothing_is_refused():
    reporter = km.ErrorReporter()
    with pytest.raises(ValueError, match=r"^invalid null reference in method "
                                         r"'ErrorReporter_reportError', argument 2 of type "):
        reporter.reportError(None)
    assert reporter.getErrorCount() == 0


def test_codes_are_unsigned():
    with pytest.raises(OverflowError, match=r"in method 'Error_create', argument 1 of type"):
        km.Error.create(-1, 0, 0, "")
