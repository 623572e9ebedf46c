// Documents and model declarations: namespaces, qualified names, member searches along base
// chains, the name cache, emptiness, and unbind releasing every cycle the analysis binds.

#include <gtest/gtest.h>

#include "NodeFixtures.h"

using namespace Mivra;
using namespace NodeFixtures;

// Documents

TEST(DocumentNamespace, JoinedForms) {
    // Expected results for one document with "::" as separator. In the empty row the prefix keeps
    // its separator, "Mivra::", while the other rows have none at the end.
    struct Case {
        const char* name;
        DocPtr doc;
        const char* joined;
        const char* skipFirst;
        const char* withPrefix;
    } cases[] = {
        {"two segments", document("d", {"Physics3D", "Bodies"}), "Physics3D::Bodies", "Bodies",
         "Mivra::Physics3D::Bodies"},
        {"one segment", document("d", {"Math"}), "Math", "", "Mivra::Math"},
        {"empty", document("d", {}), "", "", "Mivra::"},
    };
    for (const auto& c : cases) {
        // The loop runs the same lines for each row, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.doc->joinNamespace("::"), c.joined);
        EXPECT_EQ(c.doc->joinNamespaceSkipFirst("::"), c.skipFirst);
        EXPECT_EQ(c.doc->joinNamespaceWithPrefix("::", "Mivra"), c.withPrefix);
    }
}

TEST(DocumentNamespace, CompareAndCopy) {
    auto a = document("a", {"P", "Q"});
    auto b = document("b", {"P", "Q"});
    auto c = document("c", {"P"});
    auto empty1 = document("e1", {});
    auto empty2 = document("e2", {});
    EXPECT_TRUE(a->compareNamespace(*b));
    // A shared beginning is not enough: P.Q and P differ, whichever side asks.
    EXPECT_FALSE(a->compareNamespace(*c));
    EXPECT_FALSE(c->compareNamespace(*a));
    EXPECT_TRUE(empty1->compareNamespace(*empty2));
    // Copying replaces the whole namespace. The second copy below shows the same for an empty
    // source, which clears the P that `c` had.
    empty1->copyNamespace(*a);
    EXPECT_EQ(empty1->getNamespace(), (std::vector<std::string>{"P", "Q"}));
    c->copyNamespace(*empty2);
    EXPECT_TRUE(c->getNamespace().empty());
}

TEST(DocumentBasics, CreateCopiesMembersAndSourceId) {
    std::vector<NodePtr> members = {model("A")};
    auto doc = Document::create("/b/a.mivra", members);
    // Grows the caller's vector after creation. The document still has one member, so it keeps a
    // list of its own, though the nodes in it are shared.
    members.push_back(model("B"));
    EXPECT_EQ(doc->getMembers().size(), 1u);
    EXPECT_EQ(doc->getSourceId(), "/b/a.mivra");
    EXPECT_TRUE(doc->getNamespace().empty());
    doc->setSourceId("<no file>");
    EXPECT_EQ(doc->getSourceId(), "<no file>");
    doc->appendToMembers(model("C"));
    EXPECT_EQ(doc->getMembers().size(), 2u);
    EXPECT_EQ(Document().getSourceId(), "");
}

TEST(DocumentMembers, Searches) {
    auto firstA = model("A");
    auto x = assign({"x"}, number("1"));
    // A dotted target is matched as a whole at document level: "a.b" finds it and "a" does not.
    auto ab = assign({"a", "b"}, number("2"));
    auto overload = OperatorOverload::create(tok(TokenType::Plus, "+"), {}, {});
    auto import1 = Import::create(tok(TokenType::String, "\"one\""), {}, {});
    auto secondA = model("A");
    auto import2 = Import::create(tok(TokenType::String, "\"two\""), {}, {});
    // The two models and the two imports are kept apart by other members, so a search for the
    // first and one for the last must return different nodes.
    auto doc = Document::create("d", {firstA, x, ab, overload, import1, secondA, import2});

    EXPECT_EQ(doc->findMembers("A"), (std::vector<NodePtr>{firstA, secondA}));
    EXPECT_EQ(doc->findFirstMember("A"), firstA);
    EXPECT_EQ(doc->findMembers("x"), (std::vector<NodePtr>{x}));
    EXPECT_EQ(doc->findFirstMember("a.b"), ab);
    EXPECT_EQ(doc->findFirstMember("a"), nullptr);
    EXPECT_TRUE(doc->findMembers("nothing").empty());
    EXPECT_EQ(doc->findLastMemberOfType(NodeType::ModelDeclaration), secondA);
    EXPECT_EQ(doc->findLastMemberOfType(NodeType::Import), import2);
    EXPECT_EQ(doc->findLastMemberOfType(NodeType::MethodDeclaration), nullptr);
    EXPECT_EQ(doc->findFirstMemberOfType("A", NodeType::ModelDeclaration), firstA);
    // Name and type must both match: "A" exists, but only as models.
    EXPECT_EQ(doc->findFirstMemberOfType("A", NodeType::VarAssignment), nullptr);
    EXPECT_EQ(doc->findFirstMemberOfType("x", NodeType::VarAssignment), x);
    // Only assignments and models have names at document level.
    EXPECT_EQ(doc->findFirstMemberOfType("+", NodeType::OperatorOverload), nullptr);
    EXPECT_EQ(doc->findImports(), (std::vector<ImportPtr>{import1, import2}));
}

TEST(DocumentMembers, RemoveByIdentityAndValidity) {
    auto a = model("A");
    auto b = model("B");
    auto c = model("C");
    // `a` is listed twice to show that one removal takes out both entries, leaving {b, c}.
    auto doc = Document::create("d", {a, b, a, c});
    doc->removeMember(model("A"));  // same name, other object
    EXPECT_EQ(doc->getMembers().size(), 4u);
    doc->removeMember(a);
    EXPECT_EQ(doc->getMembers(), (std::vector<NodePtr>{b, c}));

    b->setValid(false);
    // `a` goes in behind `c`, so the result {c, a} also shows that dropping the invalid `b` keeps
    // the order of the rest.
    doc->appendToMembers(a);
    doc->removeInvalidMembers();
    EXPECT_EQ(doc->getMembers(), (std::vector<NodePtr>{c, a}));
}

TEST(DocumentNameCache, LookupsAndConstOrVar) {
    auto doc = document("d", {});
    auto plain = model("Body");
    auto constant = model("Settings", {}, true);
    auto variable = assign({"g"}, number("9.81"));
    auto overload = OperatorOverload::create(tok(TokenType::Plus, "+"), {}, {});
    doc->cacheNsLookup("Body", plain, doc);
    doc->cacheNsLookup("Settings", constant, doc);
    doc->cacheNsLookup("g", variable, doc);
    // The key is free text and need not match the node. An overload is cached here to have an
    // entry that is neither a model nor an assignment.
    doc->cacheNsLookup("plus", overload, doc);

    EXPECT_EQ(doc->nsLookup("Body"), plain);
    EXPECT_EQ(doc->nsLookup("missing"), nullptr);
    // The entry exists, but a model counts for this lookup only when it is const, so the caller
    // gets null just as for a missing key.
    EXPECT_EQ(doc->nsLookupConstOrVar("Body"), nullptr);
    EXPECT_EQ(doc->nsLookupConstOrVar("Settings"), constant);
    EXPECT_EQ(doc->nsLookupConstOrVar("g"), variable);
    EXPECT_EQ(doc->nsLookupConstOrVar("plus"), nullptr);
    EXPECT_EQ(doc->nsLookupConstOrVar("missing"), nullptr);

    doc->clearNsCache();
    EXPECT_EQ(doc->nsLookup("Body"), nullptr);
}

TEST(DocumentNameCache, ReplacementRule) {
    auto here = document("here", {"A", "B"});
    auto sibling = document("sibling", {"A", "B"});
    auto cousin = document("cousin", {"A", "C"});
    auto far = document("far", {"D"});
    // Two nodes with the same name, so only pointer identity tells which one the cache returned.
    auto first = model("X");
    auto second = model("X");

    struct Case {
        const char* name;
        DocPtr cacheOf;
        const char* key;
        DocPtr firstFrom;
        DocPtr secondFrom;
        bool replaced;
    } cases[] = {
        {"closer document, plain key", here, "X", far, sibling, true},
        {"closer document, key spells the shared namespace", here, "A.B.X", far, sibling, false},
        {"partly closer document, key spells nothing", here, "X", far, cousin, true},
        {"partly closer document, key spells as much", here, "A.X", far, cousin, false},
        {"far document never replaces", here, "X", sibling, far, false},
        {"empty namespace keeps the first", document("e", {}), "X", sibling, sibling, false},
        {"declaring document unknown keeps the first", here, "X", far, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Most rows share the document `here`. Without clearing, the first node of a row would
        // meet an entry left under the same key by an earlier row.
        c.cacheOf->clearNsCache();
        c.cacheOf->cacheNsLookup(c.key, first, c.firstFrom);
        c.cacheOf->cacheNsLookup(c.key, second, c.secondFrom);
        EXPECT_EQ(c.cacheOf->nsLookup(c.key), c.replaced ? second : first);
    }
}

TEST(DocumentNameCache, CopyFromAnotherDocument) {
    auto source = document("s", {"N"});
    auto target = document("t", {"N"});
    auto a = model("A");
    auto b = model("B");
    source->cacheNsLookup("A", a, source);
    target->cacheNsLookup("B", b, target);

    // Copying a cache onto itself must keep its entries; emptying the target before reading the
    // source would lose them.
    target->copyNsCacheFrom(*target);
    EXPECT_EQ(target->nsLookup("B"), b);

    target->copyNsCacheFrom(*source);
    EXPECT_EQ(target->nsLookup("A"), a);
    EXPECT_EQ(target->nsLookup("B"), nullptr);  // earlier entries are dropped
}

// Model declarations: records

TEST(ModelNames, QualifiedFormsInANamespace) {
    auto body = model("Body");
    auto doc = document("/p3d/Bodies/Body.mivra", {"Physics3D", "Bodies"}, {body});
    // Being in the document's member list does not set this link; the linking pass, or the test,
    // has to.
    body->setOwningDocument(doc);
    EXPECT_EQ(body->toString(), "Physics3D.Bodies.Body");
    // toString joins with dots and toKey with underscores; otherwise the two forms have the same
    // parts.
    EXPECT_EQ(body->toKey(), "Physics3D_Bodies_Body");
    EXPECT_EQ(body->getNameWithNamespace("::"), "Physics3D::Bodies::Body");
    EXPECT_EQ(body->getNameWithNamespaceWithPrefix("::"), "Mivra::Physics3D::Bodies::Body");
    // The second argument replaces the default prefix "Mivra", and the separator is also placed
    // after the prefix.
    EXPECT_EQ(body->getNameWithNamespaceWithPrefix("/", "root"), "root/Physics3D/Bodies/Body");
    EXPECT_EQ(body->getNameWithNamespaceSkipFirst("::"), "Bodies::Body");
    EXPECT_EQ(body->getSourceIdOrDefault(), "/p3d/Bodies/Body.mivra");

    // After unbind the names come from the copied namespace.
    body->unbind();
    EXPECT_EQ(body->getOwningDocument(), nullptr);
    EXPECT_EQ(body->toString(), "Physics3D.Bodies.Body");
    EXPECT_EQ(body->getNameWithNamespaceSkipFirst("::"), "Bodies::Body");
    // Only the namespace outlives the document link. The source id is read from the document and
    // falls back to an empty string.
    EXPECT_EQ(body->getSourceIdOrDefault(), "");
    // A second unbind, with no document left, keeps the copy.
    body->unbind();
    EXPECT_EQ(body->toKey(), "Physics3D_Bodies_Body");
    // The copy is the namespace the document had: what the document is given later is not in it.
    doc->appendToNamespace("More");
    EXPECT_EQ(doc->joinNamespace("."), "Physics3D.Bodies.More");
    EXPECT_EQ(body->toString(), "Physics3D.Bodies.Body");
}

TEST(ModelNames, WithoutNamespaceOrDocument) {
    auto m = model("Pendulum");
    EXPECT_EQ(m->toString(), "Pendulum");  // before binding
    EXPECT_EQ(m->getNameWithNamespaceWithPrefix("::"), "Mivra::Pendulum");
    auto doc = document("<no file>", {}, {m});
    m->setOwningDocument(doc);
    // An empty namespace must add no leading separator, whichever separator is used.
    for (const char* sep : {"::", ".", "_"}) EXPECT_EQ(m->getNameWithNamespace(sep), "Pendulum");
    EXPECT_EQ(m->toKey(), "Pendulum");
    EXPECT_EQ(m->getNameWithNamespaceWithPrefix("::"), "Mivra::Pendulum");
    EXPECT_EQ(m->getNameWithNamespaceSkipFirst("::"), "Pendulum");
    auto single = model("Vec3");
    single->setOwningDocument(document("m", {"Math"}));
    // Skipping the only segment leaves the bare name, with no separator in front.
    EXPECT_EQ(single->getNameWithNamespaceSkipFirst("::"), "Vec3");
    // The document lists `m` and `m` points back at the document, so the link is dropped before
    // the test ends.
    m->unbind();
}

TEST(ModelRecord, TokensQualifiersAndDefaults) {
    ModelDeclaration plain;
    // A default-made model has Uninitialized tokens, not the None tokens the builders pass. The
    // qualifier tests must answer false for them too.
    EXPECT_EQ(plain.getNameToken().type, TokenType::Uninitialized);
    EXPECT_EQ(plain.getQualifierToken().type, TokenType::Uninitialized);
    EXPECT_EQ(plain.getExtendsQualifierToken().type, TokenType::Uninitialized);
    EXPECT_FALSE(plain.isConst());
    EXPECT_FALSE(plain.isExternal());

    auto external = ModelDeclaration::create(Token::Keyword(TokenType::Const), ident("Arm", 3, 7),
                                             tok(TokenType::External, "external"),
                                             path({"urdf", "Robot"}), {}, {});
    EXPECT_TRUE(external->isConst());
    EXPECT_TRUE(external->isExternal());
    EXPECT_EQ(external->getName(), "Arm");
    EXPECT_EQ(external->getNameToken().column, 7u);
    EXPECT_EQ(external->extendsSegmentsAsString(), "urdf.Robot");

    // Replacing the base also resets the qualifier token to None. Changing the segments alone
    // would leave the model marked external.
    external->replaceExternalExtendsSegments(path({"Robotics", "Robot"}));
    EXPECT_FALSE(external->isExternal());
    EXPECT_EQ(external->getExtendsQualifierToken(), Token::None());
    EXPECT_EQ(external->extendsSegmentsAsString(), "Robotics.Robot");
}

TEST(ModelRecord, MembersAnnotationsAndDependencyOrder) {
    auto a = model("A");
    auto x = declare("x", {"Real"});
    auto y = declare("y", {"Real"});
    a->appendToMembers(x);
    // Adds `x` a second time. Duplicates are kept, and the removal below takes out both, so {x, y,
    // x} becomes {y}.
    a->extendMembers({y, x});
    EXPECT_EQ(a->getMembers(), (std::vector<NodePtr>{x, y, x}));
    a->removeMember(x);
    EXPECT_EQ(a->getMembers(), (std::vector<NodePtr>{y}));
    // A new node with an equal name and type removes nothing: members are removed by identity.
    a->removeMember(declare("y", {"Real"}));
    EXPECT_EQ(a->getMembers().size(), 1u);
    y->setValid(false);
    a->appendToMembers(x);
    a->removeInvalidMembers();
    EXPECT_EQ(a->getMembers(), (std::vector<NodePtr>{x}));

    auto fixed = Annotation::create(ident("mode"), string("Fixed"));
    auto other = Annotation::create(ident("doc"), string("d"));
    auto fixed2 = Annotation::create(ident("mode"), string("Free"));
    a->appendToAnnotations(fixed);
    a->appendToAnnotations(other);
    a->appendToAnnotations(fixed2);
    // Annotation names may repeat, and the search returns each match in the order added.
    EXPECT_EQ(a->findAnnotations("mode"), (std::vector<AnnotationPtr>{fixed, fixed2}));
    EXPECT_TRUE(a->findAnnotations("none").empty());

    // The dependency order is held as given; its paths are opaque to the tree.
    auto holder = std::make_shared<int>(0);
    // Uses the aliasing constructor of shared_ptr: the pointer shares ownership of `holder` but
    // points at nothing. That gives a countable path without building a real one.
    TopoPathPtr path1(holder, nullptr);
    a->setTopologicalSort({path1, path1});
    EXPECT_EQ(a->getTopologicalSort().size(), 2u);
}

// Model declarations: searches along the base chain

namespace {

// A declares x and m; B is A and declares x again, assigns y through a path, and assigns x
// without a type.
struct Chain {
    // Fields are initialized in the order they are declared, so the members must stay above the
    // models that list them, and `a` above `b`.
    VarAssignPtr ax = declare("x", {"Real"});
    MethodDeclPtr am = method("m");
    VarAssignPtr az = declare("z", {"Int"});
    ModelDeclPtr a = model("A", {ax, am, az});
    // Placed ahead of the typed `bx` in B, so a search that takes any assignment finds this one,
    // while a search for declarations has to pass over it.
    VarAssignPtr bxUntyped = assign({"x"}, number("3"));
    VarAssignPtr bx = declare("x", {"Real"}, number("2"));
    VarAssignPtr bay = assign({"a", "y"}, number("1"));
    ModelDeclPtr b = derived("B", a, {bxUntyped, bx, bay});

    Chain() {
        // Without an owning model an assignment does not count as a declaration, so the searches
        // need this step. They do not need a document, hence the null.
        linkModel(a, nullptr);
        linkModel(b, nullptr);
    }
    ~Chain() {
        // The models hold their members and the members point back, so the links are cut when the
        // fixture goes away.
        a->unbind();
        b->unbind();
    }
};

}  // namespace

TEST(ModelSearch, FindMembersListsBaseDeclarationsFirst) {
    Chain c;
    // Only declarations are listed, so the untyped `x` of B is missing, and the base's own `x` is
    // kept although B declares it again.
    EXPECT_EQ(c.b->findMembers("x"), (std::vector<NodePtr>{c.ax, c.bx}));
    EXPECT_EQ(c.b->findMembers("m"), (std::vector<NodePtr>{c.am}));
    EXPECT_TRUE(c.b->findMembers("y").empty());  // a.y declares nothing
    // The search goes from a model to its base and never down to a model derived from it.
    EXPECT_EQ(c.a->findMembers("x"), (std::vector<NodePtr>{c.ax}));
}

TEST(ModelSearch, FirstMatchSearchesLetOwnMembersHideTheBase) {
    Chain c;
    EXPECT_EQ(c.b->findFirstMember("x"), c.bxUntyped);  // any assignment by last segment
    EXPECT_EQ(c.b->findFirstMember("y"), c.bay);
    // B has no `m`, so the answer comes from A.
    EXPECT_EQ(c.b->findFirstMember("m"), c.am);
    EXPECT_EQ(c.b->findFirstMember("q"), nullptr);
    EXPECT_EQ(c.a->findFirstMember("y"), nullptr);

    EXPECT_EQ(c.b->findFirstMemberOfType("m", NodeType::MethodDeclaration), c.am);
    EXPECT_EQ(c.b->findFirstMemberOfType("m", NodeType::VarAssignment), nullptr);
    // The type asked for is the kind of node, not a declared type, so the untyped assignment
    // qualifies and comes first.
    EXPECT_EQ(c.b->findFirstMemberOfType("x", NodeType::VarAssignment), c.bxUntyped);
    // Each `x` in the chain is an assignment, so excluding that kind leaves nothing in the base
    // either.
    EXPECT_EQ(c.b->findFirstMemberExcludeType("x", NodeType::VarAssignment), nullptr);
    EXPECT_EQ(c.b->findFirstMemberExcludeType("m", NodeType::VarAssignment), c.am);
    EXPECT_EQ(c.b->findFirstMemberExcludeType("x", NodeType::MethodDeclaration), c.bxUntyped);

    // Typed, single-segment assignments only; the base is asked when the model has none.
    EXPECT_EQ(c.b->findFirstMemberWithType("x"), c.bx);
    EXPECT_EQ(c.b->findFirstMemberWithType("z"), c.az);
    // `a.y` is an assignment through a path and has no type, so it fails although its last segment
    // matches.
    EXPECT_EQ(c.b->findFirstMemberWithType("y"), nullptr);
    EXPECT_EQ(c.b->findFirstMemberWithType("m"), nullptr);
}

TEST(ModelSearch, MembersOfTypeCountsAndOuterMembers) {
    Chain c;
    // Own members come first here and the base's follow, the reverse of findMembers. Untyped
    // assignments are included, because only the node kind counts.
    EXPECT_EQ(c.b->findMembersOfType(NodeType::VarAssignment),
              (std::vector<NodePtr>{c.bxUntyped, c.bx, c.bay, c.ax, c.az}));
    // Starts with an entry already in the list, to show that collecting appends and does not
    // clear.
    std::vector<NodePtr> collected = {c.b};
    c.b->collectMembersOfType(NodeType::MethodDeclaration, collected);
    EXPECT_EQ(collected, (std::vector<NodePtr>{c.b, c.am}));
    // Three own members plus three of the base: the hidden `x` and both untyped assignments are
    // counted.
    EXPECT_EQ(c.b->countMembers(), 6u);
    EXPECT_EQ(c.a->countMembers(), 3u);

    // Own declarations hide the base's; ordered by name.
    EXPECT_EQ(c.b->getOuterMembers(), (std::vector<NodePtr>{c.am, c.bx, c.az}));
    EXPECT_EQ(c.a->getOuterMembers(), (std::vector<NodePtr>{c.am, c.ax, c.az}));
}

TEST(ModelSearch, FirstOfTwoOwnDeclarationsWinsInOuterMembers) {
    auto first = declare("v", {"Real"});
    // Same name with another type, so the test can tell that the earlier declaration is kept and
    // this one dropped.
    auto second = declare("v", {"Int"});
    auto upper = declare("V", {"Real"});
    auto m = model("M", {first, second, upper});
    linkModel(m, nullptr);
    // Byte order: "V" before "v".
    EXPECT_EQ(m->getOuterMembers(), (std::vector<NodePtr>{upper, first}));
    m->unbind();
}

TEST(ModelSearch, UnlinkedAssignmentsDeclareNothing) {
    // Before the linking pass no assignment has an owning model, so none is a declaration.
    auto m = model("M", {declare("x", {"Real"})});
    EXPECT_TRUE(m->findMembers("x").empty());
    EXPECT_TRUE(m->getOuterMembers().empty());
    // The plain name search does not depend on the link, so it finds the node that the declaration
    // searches skip.
    EXPECT_NE(m->findFirstMember("x"), nullptr);
}

TEST(ModelEmptiness, Cases) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    // Binds a type to the line and returns the same line, so that table rows can build their
    // members in place.
    auto typed = [](VarAssignPtr line, TypePtr type) {
        line->setType(std::move(type));
        return line;
    };
    auto noVars = model("Marker", {method("f")});
    auto invalidModel = model("Broken");
    // This model has no members, just like the row "no members", yet it is expected not to be
    // empty: being invalid decides before the members are looked at.
    invalidModel->setValid(false);
    auto invalidMember = declare("x", {"Real"});
    invalidMember->setValid(false);
    // Its variable would make a derived model non-empty if the base were consulted. The last row
    // expects empty, so an invalid base is passed over.
    auto invalidBase = model("Base", {typed(declare("x", {"Real"}), real)});
    invalidBase->setValid(false);

    // Emptiness carries through types and bases. H has a variable, but its type is Marker, which
    // has just a method, so H is empty as well. A variable counts as content when its type is
    // primitive, an array or not bound at all.
    struct Case {
        const char* name;
        ModelDeclPtr m;
        bool empty;
    } cases[] = {
        {"no members", model("E"), true},
        {"only a method", noVars, true},
        {"primitive variable", model("P", {typed(declare("x", {"Real"}), real)}), false},
        {"variable of an empty model", model("H", {typed(declare("m", {"Marker"}), noVars)}), true},
        {"variable without bound type", model("U", {declare("x", {"Real"})}), false},
        {"variable of an array type", model("R", {typed(declare("a", {"Real"}), ArrayType::create(real))}),
         false},
        {"invalid model", invalidModel, false},
        {"invalid member", model("I", {invalidMember}), false},
        {"empty base", derived("D", noVars), true},
        {"non-empty base", derived("D", model("P", {typed(declare("x", {"Real"}), real)})), false},
        {"invalid base is not consulted", derived("D", invalidBase), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.m->isEmpty(), c.empty);
    }
}

TEST(ModelEmptiness, VariableOfItsOwnTypeEnds) {
    auto self = declare("next", {"Node"});
    auto node = model("Node", {self});
    // Node now has a member whose type is Node. Following member types without a stop would never
    // end, so the test also checks that the call returns.
    self->setType(node);
    EXPECT_FALSE(node->isEmpty());
    // The type link makes the model reachable from its own member, so it is cut before the test
    // ends.
    node->unbind();
}

// unbind

TEST(Unbind, ModelDropsDocumentBaseAndDependencyOrderAndUnbindsMembers) {
    auto a = model("A");
    auto x = declare("x", {"Real"});
    auto b = derived("B", a, {x});
    auto doc = document("d", {"N"}, {a, b});
    // Sets the owners of what is in the tree now. The annotation below is added later, so its
    // owner is set by hand.
    linkDocument(doc);
    x->setType(a);
    auto holder = std::make_shared<int>(0);
    // The stored path shares the count of `holder`, which makes it 2 until unbind drops the path;
    // the check for 1 below relies on that.
    b->setTopologicalSort({TopoPathPtr(holder, nullptr)});
    auto annotation = Annotation::create(ident("mode"), string("Fixed"));
    b->appendToAnnotations(annotation);
    annotation->setOwningModel(b);

    b->unbind();
    EXPECT_EQ(b->getOwningDocument(), nullptr);
    EXPECT_EQ(b->getExtends(), nullptr);
    EXPECT_TRUE(b->getTopologicalSort().empty());
    EXPECT_EQ(holder.use_count(), 1);
    // Unbinding a model reaches its members and annotations too: `x` loses its owner and its type
    // without being unbound itself.
    EXPECT_EQ(x->getOwningModel(), nullptr);
    EXPECT_EQ(x->getType(), nullptr);
    EXPECT_EQ(annotation->getOwningModel(), nullptr);
    // What the parser made stays.
    EXPECT_EQ(b->getAnnotations().size(), 1u);
    EXPECT_EQ(b->getMembers().size(), 1u);
    // The base's written name stays although the bound base is gone, so the model could be bound
    // again from its segments.
    EXPECT_EQ(b->extendsSegmentsAsString(), "A");
    EXPECT_EQ(b->toString(), "N.B");
    // `b` is already unbound at this point, so this also runs unbind on a model for the second
    // time.
    doc->unbind();
}

// Builds a tree with many kinds of node, binds links that run in circles, unbinds only the
// document and then checks that the nodes are destroyed. When the analysis gains a new owning
// link, bind it here as well, so that the test covers its release.
TEST(Unbind, DocumentReleasesEveryCycleTheAnalysisBinds) {
    // Weak pointers observe the nodes without keeping them alive. They are declared outside the
    // block so they can be checked after its local owners are gone.
    std::vector<std::weak_ptr<Node>> watched;
    std::weak_ptr<ModelDeclPtr> sortedPaths;
    {
        // model Body with a base, annotation, method, declared and nested assignments, array
        // literal and expressions; a document-level assignment, an overload and an import.
        auto real = PrimitiveType::create(PrimitiveTypeType::Real);
        auto base = model("Base", {declare("mass", {"Real"}, number("1"))});
        auto annotation = Annotation::create(ident("mode"), string("Fixed"));
        auto param = Parameter::create(ident("s"), path({"Real"}));
        auto area = MethodDeclaration::create(Token::None(), ident("area"), {param}, path({"Body"}));
        auto radius = assign({"radius"}, number("0.5"));
        auto init = ModelInitializer::create({radius});
        auto wheel = declare("wheel", {"Body"}, init);
        auto element = number("1");
        auto literal = Array::create({element}, Token(), Token());
        // This type is made from the literal, and the literal is later given it as its type, so
        // the two refer to each other.
        auto literalType = ArrayType::create(literal);
        auto values = declare("values", {"Real", "[", "]"}, literal);
        auto selfRef = identifier("Body");
        auto access = MemberAccess::create(selfRef, ident("wheel"));
        auto call = Call::create(MemberAccess::create(identifier("wheel"), ident("area")), {access});
        auto computed = declare("computed", {"Real"}, call);
        auto body = ModelDeclaration::create(Token::None(), ident("Body"), Token::None(),
                                             path({"Base"}), {annotation},
                                             {area, wheel, values, computed});
        auto topLevel = assign({"g"}, BinaryOp::create(number("9"), number("0.81"),
                                                       tok(TokenType::Plus, "+")));
        auto overloadParam = Parameter::create(ident("a"), path({"Body"}));
        auto overload = OperatorOverload::create(tok(TokenType::Star, "*"), {overloadParam},
                                                 path({"Body"}));
        auto import = Import::create(tok(TokenType::String, "\"arm.urdf\""), {}, {});
        auto doc = document("/b/body.mivra", {"Bundle"}, {base, body, topLevel, overload, import});

        // What the analysis binds.
        linkDocument(doc);
        body->setExtends(base);
        param->setType(body);
        area->setReturnType(body);
        // `radius` sits inside an initializer block, which linkDocument does not enter, so its
        // links are set by hand.
        radius->setOwningDeclaration(wheel);
        radius->setOwningModel(body);
        radius->setTargetTypes({real});
        init->setType(body);
        wheel->setType(body);
        wheel->setTargetTypes({body});
        wheel->setPreviousType(body);
        literal->setType(literalType);
        element->setType(real);
        values->setType(ArrayType::create(real));
        // An expression inside Body now refers to Body itself. To release this, unbind has to
        // reach the receiver of an argument of a call.
        selfRef->setBoundNode(body);
        selfRef->setType(body);
        access->setMember(wheel);
        access->setType(body);
        call->setMethod(area);
        call->setType(body);
        overloadParam->setType(body);
        overload->setReturnType(body);
        // The overload is reached from a document-level assignment, so unbinding the models alone
        // would not cut this link.
        topLevel->getValue()->asBinaryOp()->setOverloadedOperator(overload);
        // The holder owns `body`, and `body` will own the holder through its dependency order, a
        // circle that passes through no other node.
        auto holder = std::make_shared<ModelDeclPtr>(body);  // a sorted path holds its root model
        body->setTopologicalSort({TopoPathPtr(holder, nullptr)});
        sortedPaths = holder;
        for (const NodePtr& key : std::vector<NodePtr>{body, base, topLevel}) {
            // The keys are k0, k1 and k2, because `watched` grows by one on each turn. The cache
            // gives the document a further reference to its own members.
            doc->cacheNsLookup("k" + std::to_string(watched.size()), key, doc);
            watched.push_back(key);
        }
        for (const NodePtr& n : std::vector<NodePtr>{doc, annotation, area, param, wheel, init,
                                                     radius, literal, literalType, values, access,
                                                     call, overload, import}) {
            watched.push_back(n);
        }

        // Confirms that the links exist before unbinding; had they never been set, the nodes would
        // expire anyway and the test would prove nothing.
        ASSERT_EQ(body->getOwningDocument(), doc);
        ASSERT_EQ(annotation->getOwningModel(), body);
        ASSERT_EQ(area->getOwningModel(), body);
        ASSERT_EQ(import->getOwningDocument(), doc);

        // The one unbind call has to reach the whole tree. After it the block ends and the local
        // pointers go, so a node still alive is being held by a link that was not cut.
        doc->unbind();
    }
    for (size_t i = 0; i < watched.size(); ++i) {
        // The trace shows the position in `watched`: 0 to 2 are the cached nodes, 3 is the
        // document, and the rest follow the list above, so 9 is `radius`.
        SCOPED_TRACE(i);
        EXPECT_TRUE(watched[i].expired());
    }
    // Checks the holder separately, since it is not a node: the dependency order must have let go
    // of it too.
    EXPECT_TRUE(sortedPaths.expired());
}
