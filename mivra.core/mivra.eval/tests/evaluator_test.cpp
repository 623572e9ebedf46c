// The model evaluator on parsed models whose dependency order is written by hand, for the
// shapes the analysis never produces from valid text.

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "mivra/Core/Evaluator.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Parser.h"
#include "mivra/SyntaxTree.h"
#include "mivra/TopologicalPath.h"

using namespace Mivra;
using namespace Mivra::Core;

namespace {

// Parses a text that must be free of errors and binds by hand the owners of the models and of the
// assignments inside them. Assignments at document level get no owner here, so a test that uses
// one binds it itself. Types and the order of evaluation are also left to each test.
struct Parsed {
    std::shared_ptr<ErrorReporter> reporter = std::make_shared<ErrorReporter>();
    DocPtr document;
    explicit Parsed(const std::string& text) {
        document = Parser::parseDocument(text, "<test>", reporter);
        EXPECT_EQ(reporter->getErrorCount(), 0u);
        for (const auto& member : document->getMembers()) {
            if (auto model = member->asModelDeclaration()) {
                model->setOwningDocument(document);
                for (const auto& inner : model->getMembers()) {
                    if (auto assignment = inner->asVarAssignment()) {
                        assignment->setOwningModel(model);
                        assignment->setOwningDocument(document);
                    }
                }
            }
        }
    }
    // The nodes were handed the document that holds them, so the tie has to be undone here or
    // neither side would be released.
    ~Parsed() { document->unbind(); }
    // The index counts all members of the document, not just its models: with a variable ahead of
    // the model, as in `g is Real: 1` then `X:`, the model is number 1. An index past the end
    // throws.
    ModelDeclPtr model(size_t i) const { return document->getMembers().at(i)->asModelDeclaration(); }
    VarAssignPtr member(size_t model, size_t i) const {
        return this->model(model)->getMembers().at(i)->asVarAssignment();
    }
};

// The reporter is created on the spot and not kept, so tests built on this see a failure through
// the returned object, the log or an exception, not through reported errors.
Evaluator makeEvaluator() {
    return Evaluator(std::make_shared<EvaluatorContext>(), std::make_shared<ErrorReporter>());
}

// The evaluation ends where a walk reaches through a field that holds a number.
void expectNoObjectOnThePath(const ModelDeclPtr& model) {
    Evaluator evaluator = makeEvaluator();
    try {
        evaluator.evalModel(model);
        // Reached only if evalModel returns normally. The message is compared below because
        // std::runtime_error alone would also match unrelated failures.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Any does not represent an Object");
    }
}

}  // namespace

// A model whose only member is a function, and which is given no order, still yields a root that
// carries its name and type and has no entries.
TEST(Evaluator, ModelWithoutPathsIsItsRootAlone) {
    Parsed parsed("X:\n  fn f()\n");
    Evaluator evaluator = makeEvaluator();
    ObjectPtr root = evaluator.evalModel(parsed.model(0));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), "X");
    EXPECT_EQ(root->getType(), parsed.model(0));
    std::vector<std::pair<std::string, Any>> entries;
    root->extractEntriesTo(entries);
    EXPECT_TRUE(entries.empty());
}

TEST(Evaluator, ConstRootCarriesTheBareName) {
    Parsed parsed("const K:\n  fn f()\n");
    // The namespace is there to show that it stays out of the root's name, which is expected to be
    // "K" and not "Lib.K".
    parsed.document->appendToNamespace("Lib");
    Evaluator evaluator = makeEvaluator();
    ObjectPtr root = evaluator.evalModel(parsed.model(0));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), "K");
    // Still the one shared instance of the evaluation.
    EXPECT_EQ(evaluator.getExpressionEvaluator()->createInstance(parsed.model(0), nullptr), root);
}

TEST(Evaluator, UndeclaredSegmentEndsTheEvaluation) {
    Parsed parsed("X:\n  a.b.x: 1\n");
    auto model = parsed.model(0);
    // A path starts at the model and ends at the assignment to carry out. Neither `a` nor `b` is
    // declared in X, so the walk towards `x` finds no type for its first segment.
    model->setTopologicalSort({TopologicalPath::fromNodes({model, parsed.member(0, 0)})});
    MivraTest::LogCapture log;
    Evaluator evaluator = makeEvaluator();
    EXPECT_FALSE(evaluator.evalModel(model));
    EXPECT_EQ(log.count(spdlog::level::err, "target type not found"), 1u);
}

TEST(Evaluator, SegmentOfPrimitiveTypeIsNoModel) {
    Parsed parsed("X:\n  a is Real: 1\n  a.x: 1\n");
    auto model = parsed.model(0);
    // Binds `a` to a type that is found but is not a model, so no object can be made for it. The
    // outcome is the same as for an undeclared segment: a null root and one logged error.
    parsed.member(0, 0)->setType(PrimitiveType::create(PrimitiveTypeType::Real));
    // Only `a.x` is in the order. The assignment to `a` itself is left out, so no number is stored
    // there and the walk is decided by the declared type alone.
    model->setTopologicalSort({TopologicalPath::fromNodes({model, parsed.member(0, 1)})});
    MivraTest::LogCapture log;
    Evaluator evaluator = makeEvaluator();
    EXPECT_FALSE(evaluator.evalModel(model));
    EXPECT_EQ(log.count(spdlog::level::err, "target type not found"), 1u);
}

TEST(Evaluator, InvalidAndDocumentLevelPathsAreSkipped) {
    Parsed parsed("g is Real: 1\nX:\n  v is Real: 2\n");
    auto model = parsed.model(1);
    auto g = parsed.document->getMembers().at(0)->asVarAssignment();
    // Parsed binds owners only inside models, so this document-level variable is given its
    // document here.
    g->setOwningDocument(parsed.document);
    auto invalid = TopologicalPath::fromNodes({model, parsed.member(1, 0)});
    invalid->setValid(false);
    // Three kinds of path in one order: one that starts at a document variable, one marked invalid
    // and one without nodes. Skipping them is no failure, so the root comes back, but without `v`,
    // whose only path is the invalid one.
    model->setTopologicalSort({TopologicalPath::fromNode(g), invalid, TopologicalPath::fromEmpty()});
    Evaluator evaluator = makeEvaluator();
    ObjectPtr root = evaluator.evalModel(model);
    ASSERT_TRUE(root);
    std::vector<std::pair<std::string, Any>> entries;
    root->extractEntriesTo(entries);
    EXPECT_TRUE(entries.empty());
}

TEST(Evaluator, FieldHoldingNoObjectOnThePathThrows) {
    Parsed parsed("A:\n  fn f()\nX:\n  a is A\n  a.x: 1\n");
    auto model = parsed.model(1);
    // Gives `a` a model as its type, so the walk is not stopped for want of a target type and gets
    // as far as the value held in the field.
    parsed.member(1, 0)->setType(parsed.model(0));
    // A value path that first stores a number under `a`, then reaches through it.
    auto number = Constant::create(Token(TokenType::Number, "1", 4, 8));
    // A number is read according to its bound type; without one it would evaluate to undefined.
    number->setType(PrimitiveType::create(PrimitiveTypeType::Int));
    parsed.member(1, 0)->setValue(number);
    // The order matters: the first path stores 1 in `a`, and the second then has to pass through
    // `a` to reach `x` and finds that number instead of an object.
    model->setTopologicalSort({TopologicalPath::fromNodes({model, parsed.member(1, 0)}),
                               TopologicalPath::fromNodes({model, parsed.member(1, 1)})});
    expectNoObjectOnThePath(model);
}

TEST(Evaluator, FieldStoredOnTheWayJustWalkedIsReadAgainByTheNextWalk) {
    // X.a holds X itself, so the walk of a.a.a passes X's field `a` twice before storing into
    // it: walking the same path again must find the number there, not the way walked before.
    Parsed parsed("X:\n  a: this\n  a.a.a: 1\n");
    auto model = parsed.model(0);
    parsed.member(0, 1)->getValue()->setType(PrimitiveType::create(PrimitiveTypeType::Int));
    auto through = TopologicalPath::fromNodes({model, parsed.member(0, 1)});
    // Traced: the first path makes X.a refer to X; the first `through` goes X, X, X and overwrites
    // X.a with 1; the second `through` meets 1 at its first step. The same path object is used
    // twice so that anything remembered from the first walk would be put to the test.
    model->setTopologicalSort(
        {TopologicalPath::fromNodes({model, parsed.member(0, 0)}), through, through});
    expectNoObjectOnThePath(model);
}
