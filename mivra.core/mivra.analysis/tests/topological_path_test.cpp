// Value paths: elements, texts, this-paths, prefixes, loops and dependency bookkeeping.

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "AnalysisTestSupport.h"
#include "mivra/TopologicalPath.h"

using namespace Mivra;
using namespace MivraTest;

namespace {

// Parses one small document in the fixture's constructor and looks up the models and assignments
// that the tests then string together by hand into paths. A path built here need not be one the
// analyser would produce. Its elements alternate freely between models, which carry an empty
// symbol, and name segments, of which a dotted assignment gives one each. Most checks compare a
// path's element texts, its symbol count or its type with values worked out from that document.
// The tests share no state beyond the fixture, which is built anew for each of them.
class TopologicalPathTest : public ::testing::Test {
protected:
    TopologicalPathTest()
        : analysed({{"cars.mivra", {"N"}, R"(Car:
    engine is Engine
    engine.power: 200
    x is Real: 1
Engine is EngineBase:
    power is Real: 100
    torque is Real
EngineBase:
    rpm is Real
Base:
    x is Real
)"}}) {
        // An unexpected error is reported here but does not stop the constructor, so the lookups
        // below still run.
        EXPECT_EQ(analysed.errors(), std::vector<std::string>{});
        car = analysed.model("Car");
        engineModel = analysed.model("Engine");
        engineBase = analysed.model("EngineBase");
        base = analysed.model("Base");
        engine = Analysed::assignment(car, "engine");
        // The dotted assignment is found by its full text and is a different node from the
        // declaration of engine, which lets the tests reach the same value by two routes.
        enginePower = Analysed::assignment(car, "engine.power");
        carX = Analysed::assignment(car, "x");
        power = Analysed::assignment(engineModel, "power");
        torque = Analysed::assignment(engineModel, "torque");
        baseX = Analysed::assignment(base, "x");
    }

    // Gives one text per element, not per node: a model shows its qualified name, such as N.Car,
    // and an assignment to a.b.c gives a, b and c.
    static std::vector<std::string> texts(const TopoPathPtr& path) {
        std::vector<std::string> result;
        for (const auto& element : path->getPath()) result.push_back(element.toString());
        return result;
    }

    // Declared first, so it is destroyed after the node handles below.
    Analysed analysed;
    ModelDeclPtr car, engineModel, engineBase, base;
    VarAssignPtr engine, enginePower, carX, power, torque, baseX;
};

}  // namespace

TEST_F(TopologicalPathTest, ElementsOfAssignmentsModelsAndDeclarations) {
    auto abc = VarAssignment::create(path("a.b.c"), Token::None(), {}, nullptr);
    auto p = TopologicalPath::fromNode(abc);
    ASSERT_EQ(p->getPath().size(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        // The three segments share one node, and only the index tells them apart.
        EXPECT_EQ(p->getPath()[i].getNode(), abc);
        EXPECT_EQ(p->getPath()[i].getIndex(), i);
    }
    EXPECT_EQ(texts(p), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p->symbolCount(), 3u);
    EXPECT_EQ(p->symbolAt(2), "c");
    // Asking for a symbol past the end gives an empty string, not a failure.
    EXPECT_EQ(p->symbolAt(3), "");
    // One pop removes the last node with its segments, so this path of three elements becomes
    // empty at once.
    p->pop();
    EXPECT_TRUE(p->getPath().empty());
    EXPECT_EQ(p->getSymbolCount(), 0u);

    auto m = TopologicalPath::fromNode(car);
    ASSERT_EQ(m->getPath().size(), 1u);
    EXPECT_EQ(m->getPath()[0].getSymbol(), "");
    EXPECT_TRUE(m->getPath()[0].isModel());
    // A model adds an element but no symbol, so element count and symbol count differ as soon as a
    // path enters a model.
    EXPECT_EQ(m->symbolCount(), 0u);
    EXPECT_EQ(m->toSymbolString(), "N.Car");
    EXPECT_EQ(m->getRoot(), "N.Car");

    auto declaration = VarDeclaration::create(ident("v", 4, 2), Token::None(), Token::None(), {}, nullptr);
    auto d = TopologicalPath::fromNode(declaration);
    EXPECT_EQ(d->symbolCount(), 1u);
    // A node built by hand has no source, and its id then reads as this fixed text; the column
    // still comes from the identifier token.
    EXPECT_EQ(d->getPath()[0].getSourceId(), "<null>");
    EXPECT_EQ(d->getPath()[0].getNameToken().column, 2u);

    // A constant is neither a model nor a named node. An element can still be made for it with a
    // given symbol, but it has no name token, and building a path from it yields no elements.
    auto other = PathNode(Constant::create(Token::Int(3)), "k", 0);
    const Token none = other.getNameToken();
    EXPECT_EQ(none.type, TokenType::None);
    EXPECT_EQ(none.lexeme, "");
    EXPECT_EQ(none.line, 0u);
    EXPECT_EQ(none.column, 0u);
    EXPECT_TRUE(TopologicalPath::fromNode(Constant::create(Token::Int(3)))->getPath().empty());
}

// An element keeps the symbol it was given, whether or not its node holds that name, through
// copies, moves and assignments.
TEST_F(TopologicalPathTest, ElementsKeepTheirSymbolsThroughCopies) {
    auto ab = VarAssignment::create(path("a.b"), Token::None(), {}, nullptr);
    // The mix covers a symbol that matches its segment, one that does not (segment 0 is really a),
    // a node without a name, models with an empty symbol and a nonzero index, and an element taken
    // out of a path.
    std::vector<PathNode> elements{PathNode(ab, "b", 1), PathNode(ab, "renamed", 0),
                                   PathNode(Constant::create(Token::Int(3)), "k", 0),
                                   PathNode(car, "", 0), PathNode(car, "", 2),
                                   TopologicalPath::fromNode(ab)->getPath()[1]};
    const std::vector<std::string> symbols{"b", "renamed", "k", "", "", "b"};
    const std::vector<uint64_t> indices{1, 0, 0, 0, 2, 1};
    std::vector<PathNode> copies = elements;
    std::vector<PathNode> assigned{PathNode(car, "old", 0)};
    assigned = copies;
    // Moving the vector hands over its storage, so copies must not be read after this; moves of
    // single elements are exercised in the loop.
    std::vector<PathNode> moved = std::move(copies);
    for (size_t i = 0; i < symbols.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + symbols[i]);
        EXPECT_EQ(elements[i].getSymbol(), symbols[i]);
        EXPECT_EQ(elements[i].getSymbolView(), symbols[i]);
        EXPECT_EQ(elements[i].getIndex(), indices[i]);
        EXPECT_EQ(assigned[i].getSymbol(), symbols[i]);
        EXPECT_EQ(moved[i].getSymbol(), symbols[i]);
        PathNode single = moved[i];
        // Puts a different element in place first, so the move that follows has old contents to
        // replace. For the last i, 5, the remainder wraps round to element 0.
        single = elements[(i + 1) % symbols.size()];
        // Leaves moved[i] in a moved-from state, which is why its symbol is checked earlier in the
        // same pass.
        single = std::move(moved[i]);
        EXPECT_EQ(single.getSymbol(), symbols[i]);
        EXPECT_EQ(single.getSymbolView(), symbols[i]);
        EXPECT_EQ(single.getIndex(), indices[i]);
        EXPECT_EQ(assigned[i].getIndex(), indices[i]);
    }
    // Equality ignores the index: 1 and 0 compare equal here because the symbols match.
    EXPECT_EQ(elements[0], PathNode(ab, "b", 0));
    EXPECT_NE(elements[1], PathNode(ab, "a", 0));
}

TEST_F(TopologicalPathTest, AppendingAnAssignmentAndPoppingOnceRestoresThePath) {
    auto p = TopologicalPath::fromNodes({car, engine, engineModel});
    const auto before = texts(p);
    // Adds two elements, engine and power, taking the symbol count from 1 to 3; the single pop has
    // to take both away again.
    p->appendNode(enginePower);
    EXPECT_EQ(p->symbolCount(), 3u);
    p->pop();
    EXPECT_EQ(texts(p), before);
    EXPECT_EQ(p->symbolCount(), 1u);
}

// Truncating cuts at an element, also inside an assignment's segments or between two
// elements of the same model, which popping whole nodes cannot.
TEST_F(TopologicalPathTest, TruncatingKeepsTheLeadingElementsAndTheirSymbolCount) {
    // Gives six elements: N.Car, engine, N.Engine, N.Engine, engine, power. Length 5 therefore
    // cuts between the two segments of the dotted assignment, and length 3 between the two equal
    // models.
    auto p = TopologicalPath::fromNodes({car, engine, engineModel, engineModel, enginePower});
    const auto all = texts(p);
    for (size_t length : {all.size() + 1, all.size(), size_t(5), size_t(3), size_t(1), size_t(0)}) {
        auto cut = TopologicalPath::copy(p);
        cut->truncate(length);
        // The length is clamped for the reference copy only, so the case of 7 tests that truncate
        // itself leaves a shorter path unchanged.
        auto expected = TopologicalPath::copyUntil(p, std::min(length, all.size()));
        EXPECT_EQ(texts(cut), texts(expected)) << length;
        EXPECT_EQ(cut->symbolCount(), expected->symbolCount()) << length;
    }
}

TEST_F(TopologicalPathTest, TextsWithAndWithoutTheModelsEnteredOnTheWay) {
    auto p = TopologicalPath::fromNodes({car, engine, engineModel, power});
    EXPECT_EQ(p->toString(), "N.Car.engine.N.Engine.power");
    // The symbol text keeps the root model but drops N.Engine, which was entered through engine.
    EXPECT_EQ(p->toSymbolString(), "N.Car.engine.power");
    auto root = TopologicalPath::fromNode(carX);
    EXPECT_EQ(root->toString(), "x");
    EXPECT_EQ(root->toSymbolString(), "x");
}

TEST_F(TopologicalPathTest, ThisPathIsTheObjectInWhoseBodyTheValueIsWritten) {
    struct Case {
        const char* name;
        std::vector<NodePtr> nodes;
        std::vector<std::string> expected;
    };
    // The last assignment goes first, with all its segments, then the models entered through a
    // member. For car, engine, Engine, EngineBase, torque that leaves N.Car, engine. Models
    // following the root directly stay, since no member separates them from it, and a path without
    // a model leaves nothing.
    const std::vector<Case> cases = {
        {"inside the member's model", {car, engine, engineModel, power}, {"N.Car", "engine"}},
        {"inside a base of the member's model", {car, engine, engineModel, engineBase, torque}, {"N.Car", "engine"}},
        {"inside a base of the root", {car, base, baseX}, {"N.Car", "N.Base"}},
        {"a dotted assignment in the root", {car, enginePower}, {"N.Car"}},
        {"a declaration in the root", {car, carX}, {"N.Car"}},
        {"a document-level assignment", {carX}, {}},
        {"a model alone", {car}, {"N.Car"}},
        {"models only", {car, base}, {"N.Car", "N.Base"}},
    };
    for (const auto& c : cases) {
        auto path = TopologicalPath::fromNodes(c.nodes);
        EXPECT_EQ(texts(path->calculateThisPath()), c.expected) << c.name;
        EXPECT_EQ(path->calculateThisType(), path->calculateThisPath()->getType()) << c.name;
    }
}

TEST_F(TopologicalPathTest, ElementEqualityAndPathComparisons) {
    // Symbols compare by name, whatever their node; models by identity.
    const PathNode xOfCar(carX, "x", 0);
    const PathNode xOfBase(baseX, "x", 0);
    EXPECT_EQ(xOfCar, xOfBase);
    // Has the same name as the fixture's Car but is a separate node, so it must not compare equal.
    auto otherCar = ModelDeclaration::create(Token::None(), ident("Car"), Token::None(), {}, {}, {});
    EXPECT_NE(PathNode(car, "", 0), PathNode(otherCar, "", 0));
    EXPECT_EQ(PathNode(car, "", 0), PathNode(car, "", 0));

    auto a = TopologicalPath::fromNodes({car, engine, engineModel, power});
    auto b = TopologicalPath::fromNodes({car, engine, engineModel, power});
    auto viaDotted = TopologicalPath::fromNodes({car, enginePower});
    EXPECT_TRUE(TopologicalPath::compare(a, b));
    // Comparing element by element fails at the third place, where one path has N.Engine and the
    // other already has power.
    EXPECT_FALSE(TopologicalPath::compare(a, viaDotted));
    EXPECT_TRUE(TopologicalPath::compareSymbols(a, viaDotted)) << "models entered on the way are ignored";
    auto carOnly = TopologicalPath::fromNode(car);
    // The two-argument form needs the same symbols on both sides, while the one-argument form
    // below accepts the receiver's symbols as a leading part of the other's. Hence engine matches
    // engine.power but not the reverse, and a different root model never matches here.
    EXPECT_FALSE(TopologicalPath::compareSymbols(carOnly, a));
    EXPECT_TRUE(carOnly->compareSymbols(a)) << "no symbols match any path of the same root";
    EXPECT_TRUE(TopologicalPath::fromNodes({car, engine})->compareSymbols(viaDotted));
    EXPECT_FALSE(a->compareSymbols(TopologicalPath::fromNodes({car, engine})));
    EXPECT_FALSE(TopologicalPath::fromNode(engineModel)->compareSymbols(a));
}

TEST_F(TopologicalPathTest, CopiesAndCommonPrefixes) {
    auto full = TopologicalPath::fromNodes({car, engine, engineModel, power});
    EXPECT_EQ(texts(TopologicalPath::copy(full, 0)), texts(full));
    // The number is where the copy starts: skipping N.Car and engine leaves N.Engine and power,
    // which hold one symbol. For copyUntil it is the end, itself excluded.
    EXPECT_EQ(TopologicalPath::copy(full, 2)->symbolCount(), 1u);
    EXPECT_TRUE(TopologicalPath::copyUntil(full, 0)->getPath().empty());
    EXPECT_EQ(texts(TopologicalPath::copyUntil(full, 3)), (std::vector<std::string>{"N.Car", "engine", "N.Engine"}));
    EXPECT_EQ(texts(TopologicalPath::fromAppend(TopologicalPath::fromNodes({car, engine}), engineModel)),
              (std::vector<std::string>{"N.Car", "engine", "N.Engine"}));

    auto torquePath = TopologicalPath::fromNodes({car, engine, engineModel, torque});
    auto dotted = TopologicalPath::fromNodes({car, enginePower});
    // A set has no fixed order, so the prefix must come out the same whichever path is visited
    // first.
    std::unordered_set<TopoPathPtr> set{full, torquePath};
    EXPECT_EQ(texts(TopologicalPath::commonPrefix(set)), (std::vector<std::string>{"N.Car", "engine", "N.Engine"}));
    set.insert(dotted);
    // engine of the dotted assignment equals engine of the declaration: same symbol.
    EXPECT_EQ(texts(TopologicalPath::commonPrefix(set)), (std::vector<std::string>{"N.Car", "engine"}));
    auto unrelated = TopologicalPath::fromNode(base);
    EXPECT_TRUE(TopologicalPath::commonPrefix(std::vector<TopoPathPtr>{full, unrelated})->getPath().empty());
    EXPECT_EQ(texts(TopologicalPath::commonPrefix(std::vector<TopoPathPtr>{full})), texts(full));
    // No paths at all give an empty path rather than a null pointer.
    EXPECT_TRUE(TopologicalPath::commonPrefix(std::unordered_set<TopoPathPtr>{})->getPath().empty());
    EXPECT_TRUE(TopologicalPath::commonPrefix(std::vector<TopoPathPtr>{})->getPath().empty());
}

TEST_F(TopologicalPathTest, LoopDetection) {
    auto next = VarAssignment::create(path("next"), Token::Keyword(TokenType::Is), path("Car"), nullptr);
    EXPECT_TRUE(TopologicalPath::fromNodes({car, next, car})->detectLoop());
    EXPECT_FALSE(TopologicalPath::fromNodes({car, engine, engineModel})->detectLoop());
    EXPECT_FALSE(TopologicalPath::fromNode(car)->detectLoop());
    // The segments of one dotted assignment share their node: that counts as a repetition.
    EXPECT_TRUE(TopologicalPath::fromNode(enginePower)->detectLoop());
    // Only the last node is tested against the earlier ones.
    EXPECT_FALSE(TopologicalPath::fromNodes({car, next, car, engine})->detectLoop());
}

TEST_F(TopologicalPathTest, ValuesTypesAndDefaults) {
    auto powerPath = TopologicalPath::fromNodes({car, engine, engineModel, power});
    EXPECT_EQ(powerPath->getType(), analysed.context->Real);
    ASSERT_TRUE(powerPath->getValue());
    EXPECT_EQ(powerPath->getValue(), power->getValue());
    // The value written with the declaration in Engine counts as a default, while the dotted
    // override in Car, checked below, does not.
    EXPECT_TRUE(powerPath->isDefault());
    EXPECT_FALSE(powerPath->isEmpty());

    auto dotted = TopologicalPath::fromNodes({car, enginePower});
    EXPECT_FALSE(dotted->isDefault());
    EXPECT_EQ(dotted->getType(), analysed.context->Real) << "the target type of the last segment";
    EXPECT_EQ(dotted->getPath()[1].getType(), engineModel);
    EXPECT_EQ(dotted->getPath()[1].getNameToken().lexeme, "engine");
    // Columns count from 1: four spaces, then engine in 5 to 10, the dot in 11 and power from 12.
    EXPECT_EQ(dotted->getPath()[2].getNameToken().column, 12u);
    EXPECT_EQ(dotted->getPath()[2].getSourceId(), "cars.mivra");

    EXPECT_EQ(TopologicalPath::fromNode(car)->getType(), car);
    EXPECT_FALSE(TopologicalPath::fromNode(car)->getValue());
    EXPECT_FALSE(TopologicalPath::fromEmpty()->getType());
    EXPECT_EQ(TopologicalPath::fromEmpty()->getRoot(), "");
    EXPECT_TRUE(PathNode(car, "", 0).isValid());
    EXPECT_FALSE(PathNode(car, "", 0).isConstModel());

    // A variable of an empty model without a value is empty; with a value it is not.
    Analysed emptyModels({{"e.mivra", {}, "Marker:\n    fn f()\nM:\n    m is Marker\n    n is Marker: other\n"}});
    auto m = emptyModels.model("M");
    EXPECT_TRUE(TopologicalPath::fromNodes({m, Analysed::assignment(m, "m")})->isEmpty());
    // Only the presence of a value matters here; other is not declared in this small document, and
    // its errors are not checked.
    EXPECT_FALSE(TopologicalPath::fromNodes({m, Analysed::assignment(m, "n")})->isEmpty());
}

TEST_F(TopologicalPathTest, EdgesAreKeptOncePerReader) {
    auto source = TopologicalPath::fromNode(carX);
    auto reader = TopologicalPath::fromNodes({car, engine});
    auto other = TopologicalPath::fromNodes({car, carX});
    EXPECT_TRUE(source->isValid());
    EXPECT_EQ(source->getDegree(), 0);
    source->addEdge(reader);
    source->addEdge(reader);
    source->addEdge(other);
    // A path may be its own reader, and is then listed like the others.
    source->addEdge(source);
    EXPECT_EQ(source->getEdges(), (std::vector<TopoPathPtr>{reader, other, source}));
    EXPECT_EQ(source->getDegree(), 0) << "adding an edge leaves the degree alone";
    // The argument is added to the degree, not stored: 0 + 2 - 1 gives 1.
    source->updateDegree(2);
    source->updateDegree(-1);
    EXPECT_EQ(source->getDegree(), 1);
    source->setValid(false);
    EXPECT_FALSE(source->isValid());
    // Copies carry no bookkeeping over.
    auto copied = TopologicalPath::copy(source, 0);
    EXPECT_TRUE(copied->getEdges().empty());
    EXPECT_EQ(copied->getDegree(), 0);
    EXPECT_TRUE(copied->isValid());
}

// A value read by many: past a few readers they are found by an index, kept as the list grows.
TEST_F(TopologicalPathTest, ManyReadersAreKeptOnceInOrder) {
    auto source = TopologicalPath::fromNode(carX);
    std::vector<TopoPathPtr> readers;
    // The 70 paths have equal contents but are separate objects, so readers must be told apart by
    // identity; comparing contents would keep just one.
    for (int i = 0; i < 70; ++i) readers.push_back(TopologicalPath::fromNodes({car, engine}));
    for (const auto& reader : readers) source->addEdge(reader);
    // Every reader again, last first: each is found and kept once.
    for (auto it = readers.rbegin(); it != readers.rend(); ++it) source->addEdge(*it);
    EXPECT_EQ(source->getEdges(), readers);
    // A reader gone is left out.
    readers.erase(readers.begin() + 20);
    EXPECT_EQ(source->getEdges(), readers);
}
