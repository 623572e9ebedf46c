// Namespaces, name caches and the lookups of the analysis context.

#include <gtest/gtest.h>

#include "AnalysisTestSupport.h"

using namespace Mivra;
using namespace MivraTest;
using Analysis::AnalysisContext;
using Analysis::BundleLookup;

namespace {

// Appends the namespace one segment at a time, so {"Physics3D", "Bodies"} becomes two segments
// rather than one dotted name. An empty list leaves the document without a namespace.
DocPtr documentIn(const std::vector<std::string>& ns, const std::vector<NodePtr>& members = {}) {
    auto document = Document::create("doc", members);
    for (const auto& segment : ns) document->appendToNamespace(segment);
    return document;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// resolveNsPaths

struct NsPathCase {
    const char* name;
    // The namespace the name is written in. The leading segments it shares with `to` decide how
    // short a path may be.
    std::vector<std::string> from;
    std::vector<std::string> to;
    // Compared as a whole vector, so the order of the paths counts as much as their text. The
    // empty string stands for the plain, unqualified name.
    std::vector<std::string> expected;
};

// The paths are suffixes of `to` that take in at least what lies beyond the shared leading
// segments. Physics3D.Bodies and Physics3D.Charges share one segment, so the shortest path is
// Charges, followed by Physics3D.Charges. With both segments shared nothing has to be written,
// which puts the empty path in front: "", Bodies, Physics3D.Bodies.
TEST(ResolveNsPaths, LeastQualifiedFirstThenEveryLongerSuffix) {
    const std::vector<NsPathCase> cases = {
        {"same namespace", {"Physics3D", "Bodies"}, {"Physics3D", "Bodies"}, {"", "Bodies", "Physics3D.Bodies"}},
        {"parent namespace", {"Physics3D", "Bodies"}, {"Physics3D"}, {"", "Physics3D"}},
        {"sibling namespace", {"Physics3D", "Bodies"}, {"Physics3D", "Charges"}, {"Charges", "Physics3D.Charges"}},
        {"other bundle", {"Physics3D", "Bodies"}, {"Math"}, {"Math"}},
        {"default bundle target", {"Physics3D", "Bodies"}, {}, {""}},
        {"default bundle source", {}, {"Math"}, {"Math"}},
    };
    // The context is given no documents: the paths follow from the two namespaces passed in, so
    // one context serves all the rows.
    AnalysisContext context({}, std::make_shared<ErrorReporter>());
    for (const auto& c : cases) {
        auto from = documentIn(c.from);
        auto to = documentIn(c.to);
        EXPECT_EQ(context.resolveNsPaths(*from, *to), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Name caches: which keys denote a model declared in another document

struct VisibilityCase {
    const char* name;
    // The viewer sits in A.B, so this namespace sets how many leading segments are shared: two for
    // A.B, one for A or A.C, none for E or for no namespace.
    std::vector<std::string> declaredIn;
    std::vector<std::string> visibleAs;
    std::vector<std::string> notVisibleAs;
};

TEST(NameCache, ModelIsVisibleUnderTheNamespaceSuffixesBeyondTheCommonPart) {
    const std::vector<VisibilityCase> cases = {
        {"same namespace", {"A", "B"}, {"X", "B.X", "A.B.X"}, {"A.X"}},
        {"parent namespace", {"A"}, {"X", "A.X"}, {"B.X", "A.B.X"}},
        {"sibling namespace", {"A", "C"}, {"C.X", "A.C.X"}, {"X"}},
        {"unrelated namespace", {"E"}, {"E.X"}, {"X"}},
        {"no namespace", {}, {"X"}, {"A.X"}},
    };
    for (const auto& c : cases) {
        Analysed analysed({{"viewer", {"A", "B"}, "Viewer:\n    v is Real\n"},
                           {"declarer", c.declaredIn, "X:\n    x is Real\n"}},
                          Stage::None);
        // X is declared once in each case, so a search by name is unambiguous. The tests below
        // that declare several X pick them by position instead.
        auto x = analysed.model("X");
        auto& viewer = *analysed.documents[0];
        for (const auto& key : c.visibleAs) {
            EXPECT_EQ(analysed.context->findModelDeclaration(viewer, path(key)), x)
                << c.name << ": key " << key;
        }
        for (const auto& key : c.notVisibleAs) {
            // A key that was not offered must give null, not the nearest match: A.X is no name for
            // a model of A.B, although both its parts occur in the full path.
            EXPECT_EQ(analysed.context->findModelDeclaration(viewer, path(key)), nullptr)
                << c.name << ": key " << key;
        }
    }
}

// The empty namespace shares no leading segment with Math, so the single path offered is Math and
// the plain name stays unknown.
TEST(NameCache, FromADocumentWithoutNamespaceABundleModelNeedsItsQualifiedName) {
    Analysed analysed({{"viewer", {}, "Viewer:\n    v is Real\n"},
                       {"math", {"Math"}, "X:\n    x is Real\n"}},
                      Stage::None);
    auto& viewer = *analysed.documents[0];
    EXPECT_EQ(analysed.context->findModelDeclaration(viewer, path("Math.X")), analysed.model("X"));
    EXPECT_EQ(analysed.context->findModelDeclaration(viewer, path("X")), nullptr);
}

// Without a namespace the plain name is also the full path, and that key stays with the first
// document to offer it. The second document must give the same node, although it declares an X of
// its own.
TEST(NameCache, FirstDocumentWinsAmongDocumentsWithoutNamespace) {
    Analysed analysed({{"first", {}, "X:\n    a is Real\n"}, {"second", {}, "X:\n    b is Real\n"}},
                      Stage::None);
    auto first = analysed.documents[0]->getMembers()[0]->asModelDeclaration();
    for (const auto& document : analysed.documents) {
        EXPECT_EQ(analysed.context->findModelDeclaration(*document, path("X")), first)
            << document->getSourceId();
    }
}

// Three keys are offered for each X: X, B.X and A.B.X. The second declaration replaces the first
// under the two shorter ones while the full path keeps the first, so the answer changes with how
// far the name is qualified.
TEST(NameCache, ADocumentOfTheViewersNamespaceTakesOverPlainNamesButNotTheFullPath) {
    const std::string twice = "X:\n    a is Real\nX:\n    b is Real\n";
    Analysed analysed({{"ab", {"A", "B"}, twice}, {"ab2", {"A", "B"}, "Y:\n    y is Real\n"}},
                      Stage::None);
    auto first = analysed.documents[0]->getMembers()[0]->asModelDeclaration();
    auto second = analysed.documents[0]->getMembers()[1]->asModelDeclaration();
    // The second document of the namespace receives a copy of the first one's cache.
    for (const auto& document : analysed.documents) {
        EXPECT_EQ(analysed.context->findModelDeclaration(*document, path("X")), second);
        EXPECT_EQ(analysed.context->findModelDeclaration(*document, path("B.X")), second);
        EXPECT_EQ(analysed.context->findModelDeclaration(*document, path("A.B.X")), first);
    }
}

// The viewer in A.B sees both models as plain X, and in either order the later document holds that
// key. A.X is offered by the model of A alone, B.X and A.B.X by the model of A.B alone, so those
// keys have no rival.
TEST(NameCache, ReplacementDependsOnTheDeclaringNamespaceNotOnTheOrderAlone) {
    const std::string viewer = "Viewer:\n    v is Real\n";
    {
        Analysed analysed({{"viewer", {"A", "B"}, viewer},
                           {"ab", {"A", "B"}, "X:\n    a is Real\n"},
                           {"a", {"A"}, "X:\n    b is Real\n"}},
                          Stage::None);
        auto ofAB = analysed.documents[1]->getMembers()[0]->asModelDeclaration();
        auto ofA = analysed.documents[2]->getMembers()[0]->asModelDeclaration();
        auto& d = *analysed.documents[0];
        EXPECT_EQ(analysed.context->findModelDeclaration(d, path("X")), ofA);
        EXPECT_EQ(analysed.context->findModelDeclaration(d, path("A.X")), ofA);
        EXPECT_EQ(analysed.context->findModelDeclaration(d, path("B.X")), ofAB);
        EXPECT_EQ(analysed.context->findModelDeclaration(d, path("A.B.X")), ofAB);
    }
    {
        Analysed analysed({{"viewer", {"A", "B"}, viewer},
                           {"a", {"A"}, "X:\n    b is Real\n"},
                           {"ab", {"A", "B"}, "X:\n    a is Real\n"}},
                          Stage::None);
        auto ofAB = analysed.documents[2]->getMembers()[0]->asModelDeclaration();
        EXPECT_EQ(analysed.context->findModelDeclaration(*analysed.documents[0], path("X")), ofAB);
    }
}

// The document looks up its own variable, so the name is visible to it. nsLookup gives the node
// whatever its kind, while the model and type lookups must give null for a variable instead of
// treating it as a model.
TEST(NameCache, DocumentLevelAssignmentsAreCachedByFirstSegmentButAreNoModels) {
    Analysed analysed({{"doc", {"M"}, "gravity is Real: 9.81\n"}}, Stage::None);
    auto& document = *analysed.documents[0];
    auto cached = document.nsLookup("M.gravity");
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->isVarAssignment());
    EXPECT_EQ(analysed.context->findModelDeclaration(document, path("gravity")), nullptr);
    EXPECT_EQ(analysed.context->findType(document, path("gravity")), nullptr);
}

TEST(NameCache, ClearNsLookupsEmptiesEveryCache) {
    Analysed analysed({{"doc", {}, "X:\n    a is Real\n"}}, Stage::None);
    // Stops the test if the name was never cached; the last check would then pass without the
    // clearing having done anything.
    ASSERT_TRUE(analysed.documents[0]->nsLookup("X"));
    analysed.context->clearNsLookups();
    EXPECT_FALSE(analysed.documents[0]->nsLookup("X"));
}

// ---------------------------------------------------------------------------------------------
// findType

TEST(FindType, PrimitivesArraysAndModels) {
    Analysed analysed({{"doc", {}, "Vec3:\n    x is Real\nReal:\n    y is Int\n"}}, Stage::None);
    auto& context = *analysed.context;
    auto& document = *analysed.documents[0];

    // A model named Real is never found through a plain name.
    EXPECT_EQ(context.findType(document, path("Real")), context.Real);
    // Asked a second time, a primitive comes back as the same instance, unlike the arrays below.
    EXPECT_EQ(context.findType(document, path("Real")), context.Real);
    EXPECT_EQ(context.findType(document, path("Int")), context.Int);
    EXPECT_EQ(context.findType(document, path("Bool")), context.Bool);
    EXPECT_EQ(context.findType(document, path("String")), context.String);

    auto realArray = context.findType(document, path("Real[]"));
    ASSERT_TRUE(realArray && realArray->isArrayType());
    EXPECT_EQ(realArray->asArrayType()->getTypeOfArray(), context.Real);
    // The first array is still held by realArray, so a second one cannot land on the same address
    // by chance. Array types therefore have to be compared by their element type, not by pointer.
    EXPECT_NE(context.findType(document, path("Real[]")), realArray) << "one new instance per call";
    EXPECT_EQ(realArray->toString(), "Real[]");

    // The last pair of brackets is the outer array: the element type of Vec3[][] is the array
    // Vec3[], and the element type of that is the model.
    auto nested = context.findType(document, path("Vec3[][]"));
    ASSERT_TRUE(nested && nested->isArrayType());
    auto inner = nested->asArrayType()->getTypeOfArray();
    ASSERT_TRUE(inner && inner->isArrayType());
    EXPECT_EQ(inner->asArrayType()->getTypeOfArray(), analysed.model("Vec3"));
    EXPECT_EQ(nested->toString(), "Vec3[][]");

    EXPECT_EQ(context.findType(document, path("Vec3")), analysed.model("Vec3"));
    // An unknown element type gives null for the whole array type, not an array around null.
    EXPECT_EQ(context.findType(document, path("Foo[]")), nullptr);
    EXPECT_EQ(context.findType(document, path("Foo")), nullptr);
}

// Goes by the order of declaration, whereas findModelDeclaration can give the second of two X
// under a shortened name, as the cache tests above show.
TEST(FindModelDeclarationByNameIn, GivesTheFirstOfTwoDeclarations) {
    Analysed analysed({{"doc", {}, "X:\n    a is Real\nX:\n    b is Real\n"}}, Stage::None);
    auto& document = *analysed.documents[0];
    EXPECT_EQ(analysed.context->findModelDeclarationByNameIn("X", document),
              document.getMembers()[0]->asModelDeclaration());
    EXPECT_EQ(analysed.context->findModelDeclarationByNameIn("Y", document), nullptr);
}

// Members are matched by name whatever their kind: the X of the last document is a variable, yet
// it is listed after the model of the first. The document of B between them is skipped.
TEST(FindMembersInAllDocuments, OnlyDocumentsOfTheSameNamespaceInOrder) {
    Analysed analysed({{"one", {"A"}, "X:\n    a is Real\n"},
                       {"other", {"B"}, "X:\n    b is Real\n"},
                       {"two", {"A"}, "X is Real: 1\n"}},
                      Stage::None);
    auto found = analysed.context->findMembersInAllDocuments(ident("X"), *analysed.documents[0]);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], analysed.documents[0]->getMembers()[0]);
    EXPECT_EQ(found[1], analysed.documents[2]->getMembers()[0]);
}

// ---------------------------------------------------------------------------------------------
// Operator resolution

TEST(OperatorLookup, FirstFitByAssignability) {
    // The lookup compares the arguments with the types bound to the parameters, so the fixture has
    // to run as far as Stage::Declarations. An unbound parameter would fit nothing.
    Analysed analysed({{"doc", {}, R"(Vec3:
    x is Real
Derived is Vec3:
    y is Real
operator * (a: Vec3, b: Real) -> Vec3
operator * (a: Vec3, b: Vec3) -> Vec3
operator - (a: Vec3) -> Vec3
)"}},
                      Stage::Declarations);
    // A parameter type that failed to bind would make the lookups below give null for the wrong
    // reason.
    ASSERT_EQ(analysed.errors(), std::vector<std::string>{});
    auto& context = *analysed.context;
    const auto& members = analysed.documents[0]->getMembers();
    // Positions 0 and 1 are the two models, so the overloads start at 2.
    auto byVec3Real = members[2]->asOperatorOverload();
    auto byVec3Vec3 = members[3]->asOperatorOverload();
    auto negate = members[4]->asOperatorOverload();
    TypePtr vec3 = analysed.model("Vec3");
    TypePtr derived = analysed.model("Derived");

    struct Case {
        const char* name;
        TypePtr left, right;
        OpOverloadPtr expected;
    };
    // An argument fits when it can be assigned to the parameter. Vec3 with Vec3 fails the first
    // overload, since Vec3 is no Real, and falls to the second. Derived with Real already fits the
    // first through its base.
    const std::vector<Case> cases = {
        {"Int matches a Real parameter", vec3, context.Int, byVec3Real},
        {"exact second overload", vec3, vec3, byVec3Vec3},
        {"nothing takes Real first", context.Real, vec3, nullptr},
        {"a derived model matches its base", derived, context.Real, byVec3Real},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(context.findBinaryOperator(TokenType::Star, c.left, c.right), c.expected) << c.name;
    }
    EXPECT_EQ(context.findBinaryOperator(TokenType::Plus, vec3, vec3), nullptr);
    EXPECT_EQ(context.findUnaryOperator(TokenType::Minus, vec3), negate);
    EXPECT_EQ(context.findBinaryOperator(TokenType::Minus, vec3, vec3), nullptr)
        << "a unary overload is never binary";
    EXPECT_EQ(context.findUnaryOperator(TokenType::Minus, context.Real), nullptr);
}

// The missing name leaves `a` without a type, and that alone rules the overload out, since `b`
// would take the Real offered. A null type has to count as a mismatch, not as a wildcard. Column
// 16 is where Missing starts.
TEST(OperatorLookup, AParameterWithoutTypeAcceptsNothing) {
    Analysed analysed({{"doc", {}, "operator * (a: Missing, b: Real) -> Real\n"}},
                      Stage::Declarations);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{"20001@1:16"});
    auto& context = *analysed.context;
    EXPECT_EQ(context.findBinaryOperator(TokenType::Star, context.Real, context.Real), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Roots, member paths, release and destruction

TEST(FindTopoNodesFor, ConstModelsThePickedModelAndDocumentLevelAssignments) {
    Analysed analysed({{"doc", {}, R"(const A:
    a is Real: 1
B:
    b is Real: 2
C:
    c is Real: 3
x is Real: 4
)"}},
                      Stage::None);
    const auto& members = analysed.documents[0]->getMembers();
    auto roots = analysed.context->findTopoNodesFor(analysed.model("B"));
    // Document order is kept. Index 2 is C, which is neither const nor picked, while A is a root
    // although B was picked.
    EXPECT_EQ(roots, (std::vector<NodePtr>{members[0], members[1], members[3]}));
}

// The path is followed through declared types: `a` in M has type P, and `b` is then sought in P.
// This needs the types bound, hence Stage::Declarations.
TEST(FindTypeOf, FollowsDeclaredVariablesThroughModelTypes) {
    const char* withB = "P:\n    b is Real\nM:\n    a is P\n";
    const char* withoutB = "P:\n    c is Real\nM:\n    a is P\n";
    {
        Analysed analysed({{"doc", {}, withB}}, Stage::Declarations);
        auto m = analysed.model("M");
        auto found = analysed.context->findTypeOf(path("a.b"), *m);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0], Analysed::assignment(m, "a"));
        EXPECT_EQ(found[1], Analysed::assignment(analysed.model("P"), "b"));
        EXPECT_EQ(analysed.context->findTypeOf(path("a"), *m),
                  std::vector<VarAssignPtr>{Analysed::assignment(m, "a")});
        EXPECT_EQ(analysed.context->findFirstMissingType(path("a.b"), *m).lexeme, "b")
            << "the last token when the whole path can be followed";
    }
    {
        Analysed analysed({{"doc", {}, withoutB}}, Stage::Declarations);
        auto m = analysed.model("M");
        // A path that breaks off gives an empty list, not the part that could be followed.
        EXPECT_TRUE(analysed.context->findTypeOf(path("a.b"), *m).empty());
        // The token is `b`, just as for the path that resolves above, so this result does not tell
        // success from failure. The list from findTypeOf does.
        EXPECT_EQ(analysed.context->findFirstMissingType(path("a.b"), *m).lexeme, "b");
        EXPECT_EQ(analysed.context->findFirstMissingType(path("z.b"), *m).lexeme, "z");
        EXPECT_EQ(analysed.context->findFirstMissingType(path("a.c.d"), *m).lexeme, "d")
            << "c is Real: nothing follows it";
    }
}

TEST(Release, DropsTheBundlesAndLeavesTheTreesBound) {
    Analysed analysed({{"doc", {}, "Vec3:\n    x is Real\noperator - (a: Vec3) -> Vec3\n"}},
                      Stage::Declarations);
    auto model = analysed.model("Vec3");
    TypePtr vec3 = model;
    // Found before the release, so the null afterwards is the work of release.
    ASSERT_TRUE(analysed.context->findUnaryOperator(TokenType::Minus, vec3));
    analysed.context->release();
    EXPECT_TRUE(analysed.context->findAllDocuments().empty());
    EXPECT_TRUE(analysed.context->getBundles().empty());
    EXPECT_EQ(analysed.context->findUnaryOperator(TokenType::Minus, vec3), nullptr);
    EXPECT_TRUE(analysed.context->findTopoNodesFor(model).empty());
    EXPECT_TRUE(analysed.context->Real) << "the primitive types stay";
    // The context has already let go of its documents, so destroying it can no longer reach their
    // bindings.
    analysed.context.reset();
    EXPECT_EQ(model->getOwningDocument(), analysed.documents[0]) << "destruction unbinds nothing";
    // No context is left to undo the bindings, so the test does it itself.
    analysed.documents[0]->unbind();
}

// The counterpart of the release test: the context still holds its documents when it is destroyed,
// so base, type, owners and name cache are all cleared. The fixture's document list and the local
// pointers keep the nodes readable afterwards.
TEST(Destruction, UnbindsEveryDocument) {
    Analysed analysed({{"doc", {}, "A:\n    x is Real\nB is A:\n    y is Real\n"}});
    auto b = analysed.model("B");
    auto y = Analysed::assignment(b, "y");
    // The links must exist beforehand, or the null checks after the reset would prove nothing.
    ASSERT_EQ(b->getExtends(), analysed.model("A"));
    ASSERT_TRUE(y->getType());
    analysed.context.reset();
    EXPECT_EQ(b->getOwningDocument(), nullptr);
    EXPECT_EQ(b->getExtends(), nullptr);
    EXPECT_EQ(y->getType(), nullptr);
    EXPECT_EQ(y->getOwningModel(), nullptr);
    EXPECT_FALSE(analysed.documents[0]->nsLookup("A"));
}
