#include "mivra/Error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Mivra;

namespace {

// Which of the five casts answer, as a five-letter mask: C(ycle) M(issing) D(ependency)
// N(otFound) S(tring), "-" for an empty answer. A cast that answers must yield the object itself.
std::string castMask(const std::shared_ptr<Error>& e) {
    std::string mask;
    auto mark = [&](const auto& p, char letter) {
        if (p) {
            EXPECT_EQ(static_cast<const void*>(static_cast<Error*>(p.get())), e.get());
        }
        mask += p ? letter : '-';
    };
    mark(e->asCycleFoundError(), 'C');
    mark(e->asMissingAssignmentError(), 'M');
    mark(e->asCircularDependencyError(), 'D');
    mark(e->asModelDeclarationNotFound(), 'N');
    mark(e->asStringParameterError(), 'S');
    return mask;
}

TEST(Error, FieldsCodesAndCasts) {
    struct Case {
        const char* name;
        std::shared_ptr<Error> error;
        uint64_t code;
        std::string mask;
    } cases[] = {
        {"plain error", Error::create(10004, 3, 9, "a.mivra"), 10004, "-----"},
        {"plain error with a subclass's code", Error::create(30003, 3, 9, "a.mivra"), 30003,
         "-----"},
        {"cycle", CycleFoundError::create(3, 9, "a.mivra", "Robot", "a.x, a.y"), 20008, "C----"},
        {"missing assignment", MissingAssignmentError::create(3, 9, "a.mivra", "arm.length"),
         30003, "-M---"},
        {"circular dependency", CircularDependency::create(3, 9, "a.mivra", "A, B"), 30004,
         "--D--"},
        {"model not found", ModelDeclarationNotFound::create(3, 9, "a.mivra", "Car"), 30008,
         "---N-"},
        {"string parameter", StringParameterError::create(10004, 3, 9, "a.mivra", "text"), 10004,
         "----S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error->getErrorCode(), c.code);
        EXPECT_EQ(c.error->getLine(), 3u);
        EXPECT_EQ(c.error->getColumn(), 9u);
        EXPECT_EQ(c.error->getSourceId(), "a.mivra");
        EXPECT_EQ(castMask(c.error), c.mask);
    }
}

TEST(Error, SubclassTexts) {
    auto cycle = CycleFoundError::create(1, 2, "", "Robot", "a.x, a.y");
    EXPECT_EQ(cycle->getModelName(), "Robot");
    EXPECT_EQ(cycle->getCyclicNodesAsString(), "a.x, a.y");
    EXPECT_EQ(MissingAssignmentError::create(1, 2, "", "arm.length")->getVarDeclarationPath(),
              "arm.length");
    EXPECT_EQ(CircularDependency::create(1, 2, "", "A, B")->getCycleAsString(), "A, B");
    EXPECT_EQ(ModelDeclarationNotFound::create(1, 1, "doc", "")->getModelName(), "");
    EXPECT_EQ(StringParameterError::create(7, 1, 2, "", "param")->getStringParameter(), "param");
}

TEST(Error, CastOfAnUnownedErrorThrows) {
    MissingAssignmentError onStack(1, 1, "", "x");
    EXPECT_THROW(onStack.asMissingAssignmentError(), std::bad_weak_ptr);
    EXPECT_EQ(onStack.asCycleFoundError(), nullptr);
}

TEST(ErrorReporter, StartsEmpty) {
    ErrorReporter reporter;
    EXPECT_EQ(reporter.getErrorCount(), 0u);
    EXPECT_TRUE(reporter.getErrors().empty());
    EXPECT_TRUE(reporter.begin() == reporter.end());
}

TEST(ErrorReporter, KeepsReportingOrderAndSharesOwnership) {
    ErrorReporter reporter;
    auto first = Error::create(30001, 5, 1, "x");
    auto missing = MissingAssignmentError::create(2, 2, "x", "a.b");
    auto last = Error::create(10002, 1, 1, "x");
    reporter.reportError(first);
    reporter.reportError(missing);
    reporter.reportError(last);
    reporter.reportError(first);  // the same object twice is listed twice

    ASSERT_EQ(reporter.getErrorCount(), 4u);
    const auto& errors = reporter.getErrors();
    EXPECT_EQ(errors[0], first);
    EXPECT_EQ(errors[1], missing);
    EXPECT_EQ(errors[2], last);
    EXPECT_EQ(errors[3], first);
    EXPECT_EQ(std::distance(reporter.begin(), reporter.end()), 4);

    // The cast hands out the reporter's own object, sharing its ownership.
    auto cast = errors[1]->asMissingAssignmentError();
    EXPECT_EQ(cast, missing);
    EXPECT_EQ(missing.use_count(), 3);  // `missing`, the reporter's entry, `cast`
}

TEST(ErrorReporter, TakesOverAMovedPointer) {
    ErrorReporter reporter;
    auto error = Error::create(10004, 1, 2, "");
    reporter.reportError(std::move(error));
    EXPECT_EQ(reporter.getErrors().front().use_count(), 1);
}

// Errors counted per source: past kDocumentErrorCap of one source in a round, the first one
// more is listed as a 30004 at its own place and the rest are dropped; plain reports count
// too but are always listed.
TEST(ErrorReporter, CountedErrorsStopAtTheCapOfTheirSource) {
    const size_t cap = kDocumentErrorCap;
    const struct {
        const char* name;
        size_t plain;    // plain reports of "a" first
        size_t counted;  // then counted ones, the k-th at line k
        size_t listed;
        bool cut;        // a 30004 at the line of the first counted error not listed
    } cases[] = {
        {"999 counted", 0, 999, 999, false},
        {"1000 counted", 0, 1000, 1000, false},
        {"1001 counted", 0, 1001, 1001, true},
        {"1002 counted", 0, 1002, 1001, true},
        {"5000 counted", 0, 5000, 1001, true},
        {"400 plain, 599 counted", 400, 599, 999, false},
        {"400 plain, 600 counted", 400, 600, 1000, false},
        {"400 plain, 601 counted", 400, 601, 1001, true},
        {"400 plain, 700 counted", 400, 700, 1001, true},
        {"1000 plain, 1 counted", 1000, 1, 1001, true},
        {"1001 plain, 2 counted", 1001, 2, 1001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorReporter reporter;
        for (size_t i = 0; i < c.plain; ++i) reporter.reportError(Error::create(10004, 0, i, "a"));
        for (size_t k = 1; k <= c.counted; ++k) {
            if (k % 2)
                reporter.reportCountedError(20001, k, 3, "a");
            else
                reporter.reportCountedError(MissingAssignmentError::create(k, 3, "a", "m.x"));
        }
        const auto& errors = reporter.getErrors();
        ASSERT_EQ(errors.size(), c.listed);
        EXPECT_EQ(reporter.documentErrorCount("a"), c.listed);
        EXPECT_EQ(reporter.listsCountedErrorsOf("a"), c.listed <= cap);
        for (size_t i = c.plain; i < errors.size(); ++i) {
            const size_t k = i - c.plain + 1;
            const bool last = i + 1 == errors.size();
            EXPECT_EQ(errors[i]->getErrorCode(),
                      last && c.cut ? 30004u : (k % 2 ? 20001u : 30003u)) << i;
            EXPECT_EQ(errors[i]->getLine(), k) << i;
            EXPECT_EQ(errors[i]->getSourceId(), "a") << i;
        }
        // Always listed, whatever the count: the API's own errors (30008, a memory 30004).
        reporter.reportError(ModelDeclarationNotFound::create(1, 1, "a", "M"));
        EXPECT_EQ(reporter.getErrors().back()->getErrorCode(), 30008u);
    }
}

TEST(ErrorReporter, EachSourceAndEachRoundCountsApart) {
    const size_t cap = kDocumentErrorCap;
    ErrorReporter reporter;
    // Two sources under the cap each, though over it together, in both orders of reporting.
    for (size_t k = 0; k < 700; ++k) {
        reporter.reportCountedError(20006, k, 1, "a");
        reporter.reportCountedError(20006, k, 1, std::string("b"));
    }
    EXPECT_EQ(reporter.getErrorCount(), 1400u);
    for (const auto& error : reporter) EXPECT_EQ(error->getErrorCode(), 20006u);

    // A third source fills up; the others go on; a new round starts every count again.
    for (size_t k = 0; k < cap + 5; ++k) reporter.reportCountedError(20005, k, 1, "c");
    reporter.reportCountedError(20005, 1, 1, "a");
    EXPECT_EQ(reporter.getErrorCount(), 1400u + cap + 1 + 1);
    EXPECT_FALSE(reporter.listsCountedErrorsOf("c"));
    reporter.restartDocumentCounts();
    EXPECT_EQ(reporter.documentErrorCount("c"), 0u);
    for (size_t k = 0; k < cap + 5; ++k) reporter.reportCountedError(20005, k, 1, "c");
    EXPECT_EQ(reporter.getErrorCount(), 1400u + 2 * (cap + 1) + 1);
    EXPECT_EQ(reporter.getErrors().back()->getErrorCode(), 30004u);
    EXPECT_EQ(reporter.getErrors().back()->getLine(), cap);
}

TEST(ErrorReporter, TakenErrorsNoLongerCount) {
    // A stage that takes its document's errors back to report them again in order counts each
    // once.
    ErrorReporter reporter;
    for (size_t k = 0; k < 10; ++k) reporter.reportCountedError(20001, k, 1, "old");
    reporter.restartDocumentCounts();
    for (size_t k = 0; k < 600; ++k) reporter.reportError(Error::create(10004, k, 1, "a"));
    const size_t mark = reporter.getErrorCount();
    for (size_t k = 0; k < 300; ++k) reporter.reportCountedError(20001, k, 1, "a");
    // Taking from before the round's start uncounts only this round's errors.
    Errors taken = reporter.takeErrorsFrom(5);
    EXPECT_EQ(taken.size(), mark + 300 - 5);
    EXPECT_EQ(reporter.documentErrorCount("a"), 0u);
    for (auto& error : taken) reporter.reportError(std::move(error));
    EXPECT_EQ(reporter.documentErrorCount("a"), 900u);
    for (size_t k = 0; k < 200; ++k) reporter.reportCountedError(20001, k, 1, "a");
    EXPECT_EQ(reporter.documentErrorCount("a"), 1001u);
    EXPECT_EQ(reporter.documentErrorCount("old"), 5u);
}

TEST(ErrorReporter, SourceIdsStayWhatEachErrorWasMadeWith) {
    // The reporter lets the errors of one source share its id; an error someone else holds
    // keeps its own, and every text reads back unchanged.
    ErrorReporter reporter;
    const std::string longId(200, 'p');
    auto held = Error::create(10004, 1, 1, longId);
    reporter.reportError(held);
    reporter.reportError(Error::create(10004, 2, 1, longId));
    reporter.reportCountedError(20001, 3, 1, longId);
    reporter.reportCountedError(CycleFoundError::create(4, 1, longId, "M", "a, b"));
    reporter.reportError(Error::create(10004, 5, 1, ""));
    reporter.reportCountedError(20001, 6, 1, "");
    ASSERT_EQ(reporter.getErrorCount(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(reporter.getErrors()[i]->getSourceId(), i < 4 ? longId : "") << i;
    EXPECT_EQ(held->getSourceId(), longId);
    EXPECT_EQ(reporter.getErrors()[3]->asCycleFoundError()->getCyclicNodesAsString(), "a, b");
}

TEST(ErrorCode, NamesMatchTheSubclassCodes) {
    EXPECT_EQ(ErrorCode::InvalidCharacter, 10004u);
    EXPECT_EQ(ErrorCode::ImportNotFound, 10023u);
    EXPECT_EQ(CycleFoundError::create(0, 0, "", "", "")->getErrorCode(),
              ErrorCode::DependencyCycle);
    EXPECT_EQ(MissingAssignmentError::create(0, 0, "", "")->getErrorCode(),
              ErrorCode::MissingAssignment);
    EXPECT_EQ(CircularDependency::create(0, 0, "", "")->getErrorCode(),
              ErrorCode::CircularDependency);
    EXPECT_EQ(ModelDeclarationNotFound::create(0, 0, "", "")->getErrorCode(),
              ErrorCode::ModelNotFound);
}

}  // namespace
