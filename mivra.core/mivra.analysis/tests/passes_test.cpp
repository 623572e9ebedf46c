// What the first analysis passes leave in the tree: links, bound types, removed members,
// implicit values, previous types and target types.

#include <gtest/gtest.h>

#include "AnalysisTestSupport.h"

using namespace Mivra;
using namespace MivraTest;

namespace {

// Gives the members of the initializer that is the assignment's value. A null value, or a value of
// another kind, gives an empty vector, so a test has to assert the size before it indexes the
// result.
std::vector<NodePtr> initializerMembers(const VarAssignPtr& assignment) {
    auto value = assignment->getValue();
    return value && value->isModelInitializer() ? value->asModelInitializer()->getMembers()
                                                : std::vector<NodePtr>{};
}

// Builds an assignment without the parser. An empty type gives the plain form, with no keyword
// token and no type path, as in `x: 1`; any other type gives a declaration with `is`. A dotted
// target such as "a.x" becomes one segment per name.
VarAssignPtr makeAssignment(const std::string& target, const std::string& type, ExprPtr value = nullptr) {
    return VarAssignment::create(path(target),
                                 type.empty() ? Token::None() : Token::Keyword(TokenType::Is),
                                 type.empty() ? std::vector<Token>{} : path(type), std::move(value));
}

std::string constantLexeme(const ExprPtr& value) {
    return value && value->isConstant() ? value->asConstant()->getToken().lexeme : "<none>";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Owning links

TEST(OwningLinks, ModelsMembersInitializersMethodsAndAnnotations) {
    // The text nests initializers two deep, a holding p and p holding v, and puts p.w after the
    // inner one. That order shows whether the binder goes back to a as the owner once it has left
    // p. Empty has an annotation and no members, for the last check.
    Analysed analysed({{"main.mivra", {}, R"(P:
    v is Real
    w is Real
Q:
    p is P
M:
    .doc: "a model"
    a is Q:
        p:
            v: 1
        p.w: 2
    fn area() -> Real
Empty:
    .note: 1
)"}},
                      Stage::OwningLinks);
    auto document = analysed.documents[0];
    auto m = analysed.model("M");
    EXPECT_EQ(m->getOwningDocument(), document);
    auto a = Analysed::assignment(m, "a");
    EXPECT_EQ(a->getOwningDocument(), document);
    EXPECT_EQ(a->getOwningModel(), m);
    // The declaration a stands directly in the body of M, so no assignment encloses it and this
    // link stays null while the document and model links are set.
    EXPECT_EQ(a->getOwningDeclaration(), nullptr);

    // Before and after a member whose value is itself an initializer, the outer assignment
    // stays the owning declaration.
    auto members = initializerMembers(a);
    // In source order, members[0] is p, whose value is an initializer, and members[1] is p.w with
    // the value 2. The checks below rely on that order.
    ASSERT_EQ(members.size(), 2u);
    for (const auto& member : members) {
        auto assignment = member->asVarAssignment();
        EXPECT_EQ(assignment->getOwningDeclaration(), a) << assignment->targetSegmentsAsString();
        EXPECT_EQ(assignment->getOwningModel(), m);
        EXPECT_EQ(assignment->getOwningDocument(), document);
    }
    // One level further down the owner is the nearest enclosing assignment: v belongs to p, not to
    // the outer a.
    auto inner = initializerMembers(members[0]->asVarAssignment());
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0]->asVarAssignment()->getOwningDeclaration(), members[0]);

    // Annotations are kept apart from members, so .doc takes no index here: a is member 0 and the
    // method area is member 1.
    auto method = m->getMembers()[1]->asMethodDeclaration();
    ASSERT_TRUE(method);
    EXPECT_EQ(method->getOwningModel(), m);
    EXPECT_EQ(m->getAnnotations()[0]->getOwningModel(), m);
    EXPECT_EQ(analysed.model("Empty")->getAnnotations()[0]->getOwningModel(), analysed.model("Empty"))
        << "annotations are linked even without members";
}

// Two visitors treat the same hand-built tree differently. The binder links the document's direct
// members and stops there, while the nested-declaration check does look inside the initializer and
// reports what it finds.
TEST(OwningLinks, DocumentLevelInitializersAreNotEnteredAndOnlyDottedTypedMembersAreNested) {
    // The parser makes document-level initializers only for array types; build one directly.
    auto plain = makeAssignment("x", "Real", Constant::create(Token::Int(1)));
    // Both members carry a type, so the dotted target is the only difference that matters to the
    // nested-declaration check: x passes and a.x is the single error 20014.
    auto dotted = makeAssignment("a.x", "Real", Constant::create(Token::Int(2)));
    auto holder = makeAssignment("h", "H", ModelInitializer::create({plain, dotted}));
    auto overload = OperatorOverload::create(Token::Keyword(TokenType::Star), {}, {});
    auto document = Document::create("doc.mivra", {holder, overload});
    auto reporter = std::make_shared<ErrorReporter>();

    BindOwningModelAndDocumentVisitor().bind(document);
    EXPECT_EQ(holder->getOwningDocument(), document);
    EXPECT_EQ(overload->getOwningDocument(), document);
    // The initializer's members get no links at all, not even to the document. That is why the
    // error reported for a.x further down has an empty source id.
    for (const auto& member : {plain, dotted}) {
        EXPECT_EQ(member->getOwningDocument(), nullptr);
        EXPECT_EQ(member->getOwningModel(), nullptr);
        EXPECT_EQ(member->getOwningDeclaration(), nullptr);
    }

    InvalidateNestedDeclarationsVisitor(reporter).validate(document);
    ASSERT_EQ(reporter->getErrorCount(), 1u);
    EXPECT_EQ(reporter->getErrors()[0]->getErrorCode(), 20014u);
    EXPECT_EQ(reporter->getErrors()[0]->getSourceId(), "") << "no owning model, no source id";
    EXPECT_TRUE(plain->isValid());
    EXPECT_FALSE(dotted->isValid());
    // This tree was built by hand and bound directly, with no Analysed around it, so the test
    // releases the links itself.
    document->unbind();
}

// ---------------------------------------------------------------------------------------------
// Declaration pass

TEST(DeclarationPass, BindsBasesTypesParametersAndReturnTypes) {
    Analysed analysed({{"main.mivra", {}, R"(A:
    x is Real
    fn scale(f: Real, g: A[]) -> A
B is A:
    y is Int
    list is A[]
operator * (a: A, b: Real) -> A
)"}},
                      Stage::Declarations);
    ASSERT_EQ(analysed.errors(), std::vector<std::string>{});
    auto a = analysed.model("A");
    auto b = analysed.model("B");
    EXPECT_EQ(b->getExtends(), a);
    EXPECT_EQ(Analysed::assignment(a, "x")->getType(), analysed.context->Real);
    EXPECT_EQ(Analysed::assignment(b, "y")->getType(), analysed.context->Int);
    EXPECT_EQ(Analysed::assignment(b, "list")->getType()->toString(), "A[]");

    // The method is member 1 of A because x comes before it. Its return type is the very
    // declaration of A, so a type can name the model that is still being declared around it.
    auto scale = a->getMembers()[1]->asMethodDeclaration();
    EXPECT_EQ(scale->getParameters()[0]->getType(), analysed.context->Real);
    EXPECT_EQ(scale->getParameters()[1]->getType()->toString(), "A[]");
    EXPECT_EQ(scale->getReturnType(), a);

    auto overload = analysed.documents[0]->getMembers()[2]->asOperatorOverload();
    EXPECT_EQ(overload->getParameters()[0]->getType(), a);
    EXPECT_EQ(overload->getReturnType(), a);
}

TEST(DeclarationPass, WhatStaysAndWhatIsRemoved) {
    // The document starts with six members: C, P, M, N and the two overloads. Losing both
    // overloads leaves the four that the last check expects. M starts with six as well and loses
    // x, p.v and g, each for a reason of its own.
    Analysed analysed({{"main.mivra", {}, R"(const C:
    c is Real: 1
P:
    v is Real
M is Missing:
    x is Nothing
    y is Real
    p is P
    p.v is Real: 2
    fn f(a: Nope, a: Real) -> Real
    fn g() -> Nope
N is C:
    z is Real
operator - (a: Real) -> Nope
operator + (a: Real) -> Real
)"}},
                      Stage::Declarations);
    auto m = analysed.model("M");
    ASSERT_TRUE(m) << "a model whose base is missing stays";
    EXPECT_TRUE(m->isValid());
    EXPECT_EQ(m->getExtends(), nullptr);
    // Collects the surviving members as text, with "()" marking a method. A member that is not an
    // assignment is taken to be a method, which holds for the body of M.
    std::vector<std::string> kept;
    for (const auto& member : m->getMembers()) {
        kept.push_back(member->isVarAssignment() ? member->asVarAssignment()->targetSegmentsAsString()
                                                 : member->asMethodDeclaration()->getName() + "()");
    }
    // Unknown variable type and the nested declaration go; a method with bad parameters stays,
    // one with an unknown return type goes.
    EXPECT_EQ(kept, (std::vector<std::string>{"y", "p", "f()"}));
    // The index counts what is left after the removals, y, p and f, and not the position in the
    // source text.
    auto f = m->getMembers()[2]->asMethodDeclaration();
    EXPECT_TRUE(f->getParameters()[0]->isValid()) << "an unknown parameter type invalidates nothing";
    EXPECT_FALSE(f->getParameters()[1]->isValid()) << "the repeated name does";
    EXPECT_EQ(f->getReturnType(), analysed.context->Real);

    EXPECT_EQ(analysed.model("N")->getExtends(), analysed.model("C")) << "20013 keeps the base";
    // The overload with a return type not found and the one of the wrong arity are removed.
    EXPECT_EQ(analysed.documents[0]->getMembers().size(), 4u);
}

TEST(DeclarationPass, ACycleOfBasesIsCutAtTheBaseThatClosesIt) {
    // Bases are bound in source order: A to B, then B to C, and only C to A would close the ring.
    // The error 20001@5:6 therefore points at the name A in `C is A:`, the fifth line, and that
    // one link stays null.
    Analysed analysed({{"main.mivra", {}, "A is B:\n    x is Real\nB is C:\n    y is Real\nC is A:\n    z is Real\n"}},
                      Stage::Declarations);
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{"20001@5:6"});
    EXPECT_EQ(analysed.model("A")->getExtends(), analysed.model("B"));
    EXPECT_EQ(analysed.model("B")->getExtends(), analysed.model("C"));
    EXPECT_EQ(analysed.model("C")->getExtends(), nullptr);
    // Every walk up a chain ends.
    EXPECT_TRUE(analysed.model("A")->findFirstMemberWithType("z"));
    // The variable x is declared in A, and C no longer has a base, so the search ends in C. The
    // search for z from A succeeds because the links A to B and B to C are kept.
    EXPECT_FALSE(analysed.model("C")->findFirstMemberWithType("x"));
    // Assignability follows the remaining chain over two steps, from A through B to C, and does
    // not hold the other way round.
    EXPECT_TRUE(analysed.model("A")->isAssignableTo(analysed.model("C")));
    EXPECT_FALSE(analysed.model("C")->isAssignableTo(analysed.model("A")));
}

// ---------------------------------------------------------------------------------------------
// Implicit right-hand sides

TEST(ImplicitRhs, VariablesOfConstModelTypesReferToTheSharedInstance) {
    // Each variable of M stands for one case: a const model without a namespace, a const model in
    // a namespace, a value already written, a model that is not const, a built-in type, and a
    // variable inside an initializer. Only the first two receive an implicit value.
    Analysed analysed({{"main.mivra", {}, R"(M:
    g is Gravity
    e is Planets.Inner.Earth
    given is Gravity: other
    plain is Plain
    r is Real
    h is Holder:
        g2 is Gravity
const Gravity:
    value is Real: 9.81
Plain:
    q is Real
Holder:
    g2 is Gravity
)"},
                       {"earth.mivra", {"Planets", "Inner"}, "const Earth:\n    mass is Real: 1\n"}},
                      Stage::ImplicitRhs);
    auto m = analysed.model("M");
    // A const model without a namespace is referred to by a single identifier constant, whereas
    // one in a namespace, such as Earth below, needs a member access over the whole dotted name.
    auto g = Analysed::assignment(m, "g")->getValue();
    ASSERT_TRUE(g && g->isConstant());
    EXPECT_EQ(g->asConstant()->getToken().type, TokenType::Identifier);
    EXPECT_EQ(constantLexeme(g), "Gravity");

    auto e = Analysed::assignment(m, "e")->getValue();
    ASSERT_TRUE(e && e->isMemberAccess());
    EXPECT_TRUE(e->asMemberAccess()->isFlat());
    EXPECT_EQ(e->asMemberAccess()->toFlatString(false), "Planets.Inner.Earth");
    EXPECT_EQ(e->asMemberAccess()->getMemberToken().line, 1u) << "the model's own name token";

    EXPECT_EQ(constantLexeme(Analysed::assignment(m, "given")->getValue()), "other");
    EXPECT_EQ(Analysed::assignment(m, "plain")->getValue(), nullptr);
    EXPECT_EQ(Analysed::assignment(m, "r")->getValue(), nullptr);
    // Not inside an initializer (and that member was rejected as nested anyway).
    auto inner = initializerMembers(Analysed::assignment(m, "h"));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0]->asVarAssignment()->getValue(), nullptr);
    EXPECT_EQ(constantLexeme(Analysed::assignment(analysed.model("Holder"), "g2")->getValue()), "Gravity");
}

// ---------------------------------------------------------------------------------------------
// Collisions

TEST(CollisionPass, TheSecondDeclarationIsRemovedAndTheFirstKeepsItsValue) {
    // The two declarations differ only in their values, so the surviving "1" tells that the first
    // one was kept and the second removed.
    Analysed analysed({{"main.mivra", {}, "M:\n    x is Int: 1\n    x is Int: 2\n"}}, Stage::Collisions);
    auto m = analysed.model("M");
    ASSERT_EQ(m->getMembers().size(), 1u);
    EXPECT_EQ(constantLexeme(Analysed::assignment(m, "x")->getValue()), "1");
}

// The three documents share the namespace A, so their models clash across files. Unlike variables
// in one body, the last declaration wins here, and the losers are only flagged as invalid.
TEST(CollisionPass, OfThreeModelsOfOneNamespaceOnlyTheLastStaysValid) {
    Analysed analysed({{"one.mivra", {"A"}, "X:\n    a is Real\n"},
                       {"two.mivra", {"A"}, "X:\n    b is Real\n"},
                       {"three.mivra", {"A"}, "X:\n    c is Real\n"}},
                      Stage::Collisions);
    std::vector<bool> valid;
    for (const auto& document : analysed.documents) {
        // Invalid document members are not removed by this pass.
        ASSERT_EQ(document->getMembers().size(), 1u);
        valid.push_back(document->getMembers()[0]->isValid());
    }
    EXPECT_EQ(valid, (std::vector<bool>{false, false, true}));
}

TEST(CollisionPass, BothDuplicateOverloadsAreInvalid) {
    // The parameter lists are not identical: a is Real in one and Int in the other. They still
    // count as duplicates, and neither overload survives, unlike the variables and models above,
    // where one declaration is kept.
    Analysed analysed({{"main.mivra", {}, "operator * (a: Real, b: Real) -> Real\noperator * (a: Int, b: Real) -> Real\n"}},
                      Stage::Collisions);
    for (const auto& member : analysed.documents[0]->getMembers()) {
        EXPECT_FALSE(member->isValid());
    }
}

// ---------------------------------------------------------------------------------------------
// Previous and target types

TEST(PreviousTypes, TheNearestBaseDeclarationGivesThePreviousType) {
    Analysed analysed({{"main.mivra", {}, R"(A:
    x is Real
B is A:
    y is Real
Base:
    part is A
Mid is Base:
    part becomes B
Top is Mid:
    part becomes B
)"}});
    ASSERT_EQ(analysed.errors(), std::vector<std::string>{});
    // Mid finds part in Base, so its previous type is A. Top meets the redeclaration in Mid first,
    // so its previous type is B and not the original A. Base has no base of its own to look in,
    // which leaves null.
    auto mid = Analysed::assignment(analysed.model("Mid"), "part");
    auto top = Analysed::assignment(analysed.model("Top"), "part");
    EXPECT_EQ(mid->getPreviousType(), analysed.model("A"));
    EXPECT_EQ(top->getPreviousType(), analysed.model("B"));
    EXPECT_EQ(Analysed::assignment(analysed.model("Base"), "part")->getPreviousType(), nullptr);
}

TEST(TargetTypes, OneTypePerSegmentOfPlainAndInitializerTargets) {
    // The error 20002@8:7 points at z in `a.z: 2`, the eighth line: a resolves to Am, which has no
    // member z. The report is on the segment that fails, not on the start of the target.
    Analysed analysed({{"main.mivra", {}, R"(Bm:
    c is Real
Am:
    b is Bm
M:
    a is Am
    a.b.c: 1
    a.z: 2
    k is Am:
        b:
            c: 3
)"}});
    EXPECT_EQ(analysed.errors(), std::vector<std::string>{"20002@8:7"});
    auto m = analysed.model("M");
    auto abc = Analysed::assignment(m, "a.b.c");
    // The list has one entry per segment, found step by step: a gives Am, b within Am gives Bm,
    // and c within Bm gives Real.
    EXPECT_EQ(abc->getTargetTypes(),
              (std::vector<TypePtr>{analysed.model("Am"), analysed.model("Bm"), analysed.context->Real}));
    auto az = Analysed::assignment(m, "a.z");
    EXPECT_FALSE(az->isValid());
    // The segment a could be resolved, yet no partial list is left behind: a target that fails has
    // no types at all.
    EXPECT_TRUE(az->getTargetTypes().empty());
    EXPECT_TRUE(Analysed::assignment(m, "a")->getTargetTypes().empty()) << "declarations get none";

    // Inside an initializer a target is resolved from the type of the enclosing assignment. Thus b
    // is looked up in Am and gives Bm, then c is looked up in Bm and gives Real; the names
    // outside, k and b, add no entries.
    auto b = initializerMembers(Analysed::assignment(m, "k"));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->asVarAssignment()->getTargetTypes(), std::vector<TypePtr>{analysed.model("Bm")});
    auto c = initializerMembers(b[0]->asVarAssignment());
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]->asVarAssignment()->getTargetTypes(), std::vector<TypePtr>{analysed.context->Real});
}

// ---------------------------------------------------------------------------------------------
// Releasing the trees

// A member dropped from its model is out of reach of the unbinding at the end of the run, so
// the passes that drop it must release its links themselves: an initializer's members point
// back at their assignment and would keep it, and through it the model, alive.
TEST(DroppedMembers, AreFreedWithTheirTrees) {
    struct Case {
        const char* name;
        const char* text;
        const char* dropped;  // target of the member of M that a pass removes
    };
    const std::vector<Case> cases = {
        {"unknown type, by the declaration pass", "P:\n    v is Real\nM:\n    a is Missing:\n        v: 1\n", "a"},
        {"declared twice, by the collision pass",
         "P:\n    v is Real\nM:\n    a is P\n    a is P:\n        v: 1\n", "a"},
    };
    for (const auto& c : cases) {
        // Weak pointers declared outside the inner block observe the nodes without owning them, so
        // they can be asked about after all the strong references in the block have ended.
        std::weak_ptr<Node> dropped;
        std::weak_ptr<Node> model;
        std::weak_ptr<Node> document;
        {
            // The run halts before the passes that remove members, so the doomed member is still
            // the last one in M and can be recorded.
            Analysed analysed({{"main.mivra", {}, c.text}}, Stage::NestedDeclarations);
            auto m = analysed.model("M");
            // This must be a copy and not a reference: it keeps the earlier size and the dropped
            // member itself for the checks made after the remaining passes have run.
            const auto members = m->getMembers();
            dropped = members.back();
            model = m;
            document = analysed.documents[0];
            analysed.run(Stage::TargetTypes);
            ASSERT_EQ(analysed.errors().size(), 1u) << c.name;
            ASSERT_EQ(m->getMembers().size(), members.size() - 1) << c.name;
            ASSERT_EQ(members.back()->asVarAssignment()->targetSegmentsAsString(), c.dropped) << c.name;
        }
        // By now the analysis, m and the copied members are gone, so a node that is still alive
        // can only be held by links inside the trees themselves.
        EXPECT_TRUE(dropped.expired()) << c.name;
        EXPECT_TRUE(model.expired()) << c.name;
        EXPECT_TRUE(document.expired()) << c.name;
    }
}
