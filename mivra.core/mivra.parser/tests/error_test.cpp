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
