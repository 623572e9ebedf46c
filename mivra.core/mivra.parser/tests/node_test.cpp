// Node kinds, casts, the valid flag, visitor dispatch, expressions, members, annotations,
// imports and operator overload keys.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "NodeFixtures.h"

using namespace Mivra;
using namespace NodeFixtures;

namespace {

// One row of the table that drives the kind and dispatch tests: a node with the kind and the
// isType answer expected of it. The name is more than a label, since the tests compare it as text
// with CastProbe names and with what RecordingVisitor records.
struct KindCase {
    const char* name;
    NodePtr node;
    NodeType type;
    bool isType;
};

// Builds fresh nodes on each call, so a test may bind or change them without affecting another. A
// new node kind needs a row here, a probe in allCasts and an override in RecordingVisitor, with
// the same spelling in the three places. The isType column is true for ModelDeclaration, ArrayType
// and PrimitiveType.
std::vector<KindCase> oneNodeOfEachKind() {
    return {
        {"Document", Document::create("d", {}), NodeType::Document, false},
        {"ModelDeclaration", model("M"), NodeType::ModelDeclaration, true},
        {"VarDeclaration", VarDeclaration::create(ident("v"), Token::None(), Token::None(), {}, {}),
         NodeType::VarDeclaration, false},
        {"VarAssignment", assign({"x"}), NodeType::VarAssignment, false},
        {"BinaryOp", BinaryOp::create(number("1"), number("2"), tok(TokenType::Plus, "+")),
         NodeType::BinaryOp, false},
        {"ModelInitializer", ModelInitializer::create({}), NodeType::ModelInitializer, false},
        {"MethodDeclaration", method("m"), NodeType::MethodDeclaration, false},
        {"Parameter", Parameter::create(ident("p"), path({"Real"})), NodeType::Parameter, false},
        {"Array", Array::create({}, Token(), Token()), NodeType::Array, false},
        {"ArrayType", ArrayType::empty(), NodeType::ArrayType, true},
        {"Constant", number("1"), NodeType::Constant, false},
        {"Call", Call::create(identifier("f"), {}), NodeType::Call, false},
        {"MemberAccess", MemberAccess::create(identifier("a"), ident("b")), NodeType::MemberAccess,
         false},
        {"PrimitiveType", PrimitiveType::create(PrimitiveTypeType::Real), NodeType::PrimitiveType,
         true},
        {"Unary", Unary::create(tok(TokenType::Minus, "-"), number("1")), NodeType::Unary, false},
        {"Indexing", Indexing::create(identifier("a"), number("0")), NodeType::Indexing, false},
        {"OperatorOverload", OperatorOverload::create(tok(TokenType::Star, "*"), {}, {}),
         NodeType::OperatorOverload, false},
        {"Annotation", Annotation::create(ident("a"), number("1")), NodeType::Annotation, false},
        {"Import", Import::create(tok(TokenType::String, "\"p\""), {}, {}), NodeType::Import,
         false},
    };
}

// Each cast with the kind it answers for (asType answers for the three type kinds).
struct CastProbe {
    const char* name;
    // The result is an untyped address, so that casts with different pointer types fit in one
    // table and can be compared with the address of the node itself.
    std::function<const void*(Node&)> cast;
    // Filled with pointers to const member functions such as &Node::isCall; std::function calls
    // them on the node passed as the argument.
    std::function<bool(const Node&)> test;
};

// Converts to Node before the address loses its type. A class with more than one base can hold its
// Node part at another address than the object or its other bases, and comparing such addresses as
// void pointers would report a difference for the same object.
template <typename Ptr>
const void* raw(const Ptr& ptr) {
    return ptr ? static_cast<const Node*>(ptr.get()) : nullptr;
}

// Holds 20 probes: one for each of the 19 kinds that oneNodeOfEachKind builds, plus "Type", which
// has no node kind of its own and overlaps three of the others.
std::vector<CastProbe> allCasts() {
    return {
        {"Document", [](Node& n) { return raw(n.asDocument()); }, &Node::isDocument},
        {"ModelDeclaration", [](Node& n) { return raw(n.asModelDeclaration()); },
         &Node::isModelDeclaration},
        {"VarDeclaration", [](Node& n) { return raw(n.asVarDeclaration()); }, &Node::isVarDeclaration},
        {"VarAssignment", [](Node& n) { return raw(n.asVarAssignment()); }, &Node::isVarAssignment},
        {"MethodDeclaration", [](Node& n) { return raw(n.asMethodDeclaration()); },
         &Node::isMethodDeclaration},
        {"Parameter", [](Node& n) { return raw(n.asParameter()); }, &Node::isParameter},
        {"Constant", [](Node& n) { return raw(n.asConstant()); }, &Node::isConstant},
        {"BinaryOp", [](Node& n) { return raw(n.asBinaryOp()); }, &Node::isBinaryOp},
        {"ModelInitializer", [](Node& n) { return raw(n.asModelInitializer()); },
         &Node::isModelInitializer},
        {"Unary", [](Node& n) { return raw(n.asUnary()); }, &Node::isUnary},
        {"Array", [](Node& n) { return raw(n.asArray()); }, &Node::isArray},
        {"ArrayType", [](Node& n) { return raw(n.asArrayType()); }, &Node::isArrayType},
        {"MemberAccess", [](Node& n) { return raw(n.asMemberAccess()); }, &Node::isMemberAccess},
        {"Call", [](Node& n) { return raw(n.asCall()); }, &Node::isCall},
        {"PrimitiveType", [](Node& n) { return raw(n.asPrimitiveType()); }, &Node::isPrimitiveType},
        {"Type", [](Node& n) { return raw(n.asType()); }, &Node::isType},
        {"Indexing", [](Node& n) { return raw(n.asIndexing()); }, &Node::isIndexing},
        {"OperatorOverload", [](Node& n) { return raw(n.asOperatorOverload()); },
         &Node::isOperatorOverload},
        {"Annotation", [](Node& n) { return raw(n.asAnnotation()); }, &Node::isAnnotation},
        {"Import", [](Node& n) { return raw(n.asImport()); }, &Node::isImport},
    };
}

}  // namespace

// Crosses every node with every probe, 19 by 20 pairs, so a test or cast that answers for a
// foreign kind fails as surely as one that misses its own.
TEST(NodeKinds, EachKindAnswersOnlyItsOwnTestAndCast) {
    const auto casts = allCasts();
    // Pins the table size, so that a probe added or dropped has to be a deliberate change here
    // too. It is an ASSERT because the loops below prove little with an incomplete table.
    ASSERT_EQ(casts.size(), 20u);
    for (const auto& c : oneNodeOfEachKind()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node->getNodeType(), c.type);
        EXPECT_EQ(c.node->isType(), c.isType);
        EXPECT_TRUE(c.node->isValid());
        for (const auto& probe : casts) {
            SCOPED_TRACE(probe.name);
            // The names are wrapped in std::string because comparing two char pointers would
            // compare addresses. For the ArrayType node two probes are expected to match,
            // "ArrayType" and "Type"; for the Call node just "Call".
            const bool ownKind = std::string(probe.name) == c.name ||
                                 (std::string(probe.name) == "Type" && c.isType);
            EXPECT_EQ(probe.test(*c.node), ownKind);
            // A cast yields the very same object, or nothing.
            EXPECT_EQ(probe.cast(*c.node), ownKind ? c.node.get() : nullptr);
        }
    }
}

// Pins both ends of the numbering and the neighbours 9 and 10 in the middle. A kind inserted
// anywhere before Import without an explicit number would push Import past 18 and fail here.
TEST(NodeKinds, NumbersAreFixed) {
    EXPECT_EQ(static_cast<int>(NodeType::Document), 0);
    EXPECT_EQ(static_cast<int>(NodeType::ArrayType), 9);
    EXPECT_EQ(static_cast<int>(NodeType::Constant), 10);
    EXPECT_EQ(static_cast<int>(NodeType::Import), 18);
}

// Being usable as a Type in C++ and being a type in the language are separate questions: the
// reference conversion compiles because of the base class, while isType and asType answer from the
// node's kind.
TEST(NodeKinds, MethodDeclarationIsNoTypeButImplementsTypeInterface) {
    auto m = method("area");
    EXPECT_TRUE(m->isMethodDeclaration());
    EXPECT_FALSE(m->isType());
    EXPECT_EQ(m->asType(), nullptr);
    const Type& asInterface = *m;
    // With no owning model the key is the bare name. Once the method is linked into a model and a
    // namespace the key grows a prefix, as the test of method keys shows.
    EXPECT_EQ(asInterface.toKey(), "area");
    EXPECT_EQ(asInterface.toString(), "area");
}

TEST(NodeKinds, CastOfANodeNotOwnedBySharedPointerThrows) {
    // The node lives on the stack, so no shared pointer owns it and a cast to its own kind has no
    // ownership to share; the standard library reports that as bad_weak_ptr.
    Constant onStack(ident("x"));
    EXPECT_THROW(onStack.asConstant(), std::bad_weak_ptr);
    EXPECT_EQ(onStack.asCall(), nullptr);  // foreign casts never touch ownership
}

TEST(NodeValidity, CreatedValidAndClearedBySetValid) {
    auto node = assign({"x"});
    EXPECT_TRUE(node->isValid());
    node->setValid(false);
    EXPECT_FALSE(node->isValid());
}

// Dots go between segments, so three segments give two dots, a single one gives none, and an empty
// path gives an empty string rather than an error.
TEST(NodeSegments, JoinedWithDots) {
    EXPECT_EQ(Node::segmentsAsString(path({"a", "b", "c"})), "a.b.c");
    EXPECT_EQ(Node::segmentsAsString(path({"a"})), "a");
    EXPECT_EQ(Node::segmentsAsString({}), "");
}

// Visitor dispatch

namespace {

// Overrides the operation of each of the 19 kinds, so that a node dispatched to the wrong one
// leaves a trace under the wrong name instead of falling silently into a default.
struct RecordingVisitor : NodeVisitor {
    // Keeps plain pointers that do not own their nodes. They are good for comparing identity while
    // the table row still holds the node, not for use after it is gone.
    std::vector<std::pair<std::string, const Node*>> calls;
    void record(const char* kind, const Node* node) { calls.emplace_back(kind, node); }
    void visitDocument(const DocPtr& n) override { record("Document", n.get()); }
    void visitModelDeclaration(const ModelDeclPtr& n) override { record("ModelDeclaration", n.get()); }
    void visitVarDeclaration(const VarDeclPtr& n) override { record("VarDeclaration", n.get()); }
    void visitVarAssignment(const VarAssignPtr& n) override { record("VarAssignment", n.get()); }
    void visitMethodDeclaration(const MethodDeclPtr& n) override {
        record("MethodDeclaration", n.get());
    }
    void visitConstant(const ConstantPtr& n) override { record("Constant", n.get()); }
    void visitCall(const CallPtr& n) override { record("Call", n.get()); }
    void visitMemberAccess(const MemberAccessPtr& n) override { record("MemberAccess", n.get()); }
    void visitArray(const ArrayPtr& n) override { record("Array", n.get()); }
    void visitUnary(const UnaryPtr& n) override { record("Unary", n.get()); }
    void visitBinaryOp(const BinaryOpPtr& n) override { record("BinaryOp", n.get()); }
    void visitPrimitiveType(const PrimitiveTypePtr& n) override { record("PrimitiveType", n.get()); }
    void visitArrayType(const ArrayTypePtr& n) override { record("ArrayType", n.get()); }
    void visitParameter(const ParamPtr& n) override { record("Parameter", n.get()); }
    void visitModelInitializer(const ModelInitPtr& n) override {
        record("ModelInitializer", n.get());
    }
    void visitIndexing(const IndexingPtr& n) override { record("Indexing", n.get()); }
    void visitOperatorOverload(const OpOverloadPtr& n) override {
        record("OperatorOverload", n.get());
    }
    void visitAnnotation(const AnnotationPtr& n) override { record("Annotation", n.get()); }
    void visitImport(const ImportPtr& n) override { record("Import", n.get()); }
};

// Overrides a single operation and inherits the rest, which shows that NodeVisitor supplies
// defaults and a visitor need not implement every kind.
struct ModelOnlyVisitor : NodeVisitor {
    int models = 0;
    void visitModelDeclaration(const ModelDeclPtr&) override { ++models; }
};

}  // namespace

// The exact count of one guards in two directions: zero would mean the node fell through to a
// default, more than one that accept visited children as well.
TEST(NodeVisitorDispatch, AcceptCallsOnlyTheOperationOfItsKindWithItself) {
    for (const auto& c : oneNodeOfEachKind()) {
        SCOPED_TRACE(c.name);
        RecordingVisitor visitor;
        c.node->accept(visitor);
        ASSERT_EQ(visitor.calls.size(), 1u);  // no descent into children
        EXPECT_EQ(visitor.calls[0].first, c.name);
        EXPECT_EQ(visitor.calls[0].second, c.node.get());
    }
}

// The document holds two models, yet the count stays 0: the inherited operation for documents does
// not walk the members. A visitor that wants them has to descend itself, as the explicit accept on
// the first member does.
TEST(NodeVisitorDispatch, DocumentThroughModelOnlyVisitorDoesNothing) {
    auto doc = Document::create("d", {model("A"), model("B")});
    ModelOnlyVisitor visitor;
    doc->accept(visitor);
    EXPECT_EQ(visitor.models, 0);
    doc->getMembers()[0]->accept(visitor);
    EXPECT_EQ(visitor.models, 1);
}

// Expressions

TEST(Constants, CreateSetsBothTokensAndNoType) {
    auto token = tok(TokenType::String, "\"abc\"", 3, 7);
    auto c = Constant::create(token);
    EXPECT_EQ(c->getFirstToken(), token);
    EXPECT_EQ(c->getLastToken(), token);
    EXPECT_EQ(c->getToken(), token);
    // Type and bound node start out null and are filled in by setType and setBoundNode, so code
    // that reads them before binding must expect null.
    EXPECT_EQ(c->getType(), nullptr);
    EXPECT_EQ(c->getBoundNode(), nullptr);
}

// The token type decides what is removed: one quote at each end for a plain string, three for a
// triple quoted one, and other token types give an empty string. The text between is returned as
// written, so a backslash followed by n stays two characters.
TEST(Constants, AsStringStripsQuotesOfStringKindsOnly) {
    struct Case {
        const char* name;
        TokenType type;
        const char* lexeme;
        const char* expected;
    } cases[] = {
        {"plain string", TokenType::String, "\"abc\"", "abc"},
        {"escapes are not interpreted", TokenType::String, "\"a\\nb\"", "a\\nb"},
        {"empty string", TokenType::String, "\"\"", ""},
        {"triple quoted", TokenType::TripleQuotedString, "\"\"\"x\"\"\"", "x"},
        {"empty triple quoted", TokenType::TripleQuotedString, "\"\"\"\"\"\"", ""},
        {"number", TokenType::Number, "1.5", ""},
        {"identifier", TokenType::Identifier, "abc", ""},
        {"true", TokenType::True, "true", ""},
        {"malformed hand-made string", TokenType::String, "\"", ""},
        {"malformed hand-made triple", TokenType::TripleQuotedString, "\"\"\"", ""},
    };
    // The malformed rows check the length before stripping. A lone quote has 1 character where 2
    // are to be removed, and three quotes have 3 where 6 are; both must give an empty string
    // instead of a range that runs backwards.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Constant::create(tok(c.type, c.lexeme))->asString(), c.expected);
    }
}

TEST(Expressions, TokensSetByCreate) {
    auto operand = Constant::create(tok(TokenType::Number, "3", 2, 9));
    auto unary = Unary::create(tok(TokenType::Minus, "-", 2, 5), operand);
    // A unary spans from its operator to the end of its operand, so the first token comes from the
    // minus at column 5 and the last from the number at column 9.
    EXPECT_EQ(unary->getFirstToken().column, 5u);
    EXPECT_EQ(unary->getLastToken().column, 9u);
    EXPECT_EQ(unary->getOpStr(), "-");
    EXPECT_EQ(unary->getOperand(), operand);

    auto binary = BinaryOp::create(number("1"), number("2"), tok(TokenType::Star, "*", 4, 3));
    // Unlike a unary, a binary operation does not derive its ends from its operands or its
    // operator: until someone sets them they are default tokens with line and column 0. Code that
    // reports positions cannot rely on them straight after create.
    for (const Token& t : {binary->getFirstToken(), binary->getLastToken()}) {
        EXPECT_EQ(t.type, TokenType::Uninitialized);
        EXPECT_EQ(t.line, 0u);
        EXPECT_EQ(t.column, 0u);
    }
    EXPECT_EQ(binary->getOpStr(), "*");

    auto init = ModelInitializer::create({});
    EXPECT_EQ(init->getFirstToken(), Token());
    EXPECT_EQ(init->getLastToken(), Token());

    auto open = tok(TokenType::LeftBracket, "[", 1, 4);
    auto close = tok(TokenType::RightBracket, "]", 1, 9);
    auto array = Array::create({number("1")}, open, close);
    EXPECT_EQ(array->getFirstToken(), open);
    EXPECT_EQ(array->getLastToken(), close);
    // The element list may grow after creation: one element was passed to create, so the append
    // makes two.
    array->appendToElements(number("2"));
    EXPECT_EQ(array->getElements().size(), 2u);
}

// Ends that repeat a token the node holds are not stored twice, and the others live in the
// node or on the heap depending on its kind: whatever the storage, every kind reads back what
// was set last, an own token stays what it was, and a copy of a node is independent.
TEST(Expressions, EndsReadBackWhatWasSetLastForEveryKind) {
    const Token own = tok(TokenType::Identifier, "b", 1, 3);
    // Holds the node as ExprPtr, so the loop sets and reads the ends through the common expression
    // interface and the same steps run for each storage scheme.
    struct EndCase {
        const char* name;
        ExprPtr node;
    };
    const std::vector<EndCase> cases = {
        {"Constant", Constant::create(own)},
        {"Unary", Unary::create(tok(TokenType::Minus, "-", 1, 1), number("2"))},
        {"MemberAccess", MemberAccess::create(identifier("a"), own)},
        {"BinaryOp", BinaryOp::create(number("1"), number("2"), tok(TokenType::Plus, "+"))},
        {"Call", Call::create(identifier("f"), {})},
        {"Array", Array::create({}, Token(), Token())},
        {"Indexing", Indexing::create(identifier("a"), number("0"))},
        {"ModelInitializer", ModelInitializer::create({})},
    };
    const Token open = tok(TokenType::LeftParen, "(", 1, 1);
    const Token close = tok(TokenType::RightParen, ")", 1, 7);
    // Forty characters exceed the inline buffer of the common std::string implementations, so this
    // lexeme owns heap memory. A mistake in copying or releasing a stored token is then far
    // likelier to show than with a one-character name.
    const Token longName = tok(TokenType::Identifier, std::string(40, 'n'), 3, 2);
    // Three rounds on the same node: both ends foreign, then the first end equal to the token "b"
    // with a long last end, then the roles swapped. This moves each end between repeating the held
    // token and needing storage of its own, in both directions, for Constant and MemberAccess,
    // which hold that token.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.node->setFirstToken(open);
        c.node->setLastToken(close);
        EXPECT_EQ(c.node->getFirstToken(), open);
        EXPECT_EQ(c.node->getLastToken(), close);
        c.node->setFirstToken(own);
        c.node->setLastToken(longName);
        EXPECT_EQ(c.node->getFirstToken(), own);
        EXPECT_EQ(c.node->getLastToken(), longName);
        // The last end is set before the first here, the reverse of the rounds above, so the
        // outcome must not depend on which end is set first.
        c.node->setLastToken(own);
        c.node->setFirstToken(close);
        EXPECT_EQ(c.node->getFirstToken(), close);
        EXPECT_EQ(c.node->getLastToken(), own);
    }

    // An own token is never overwritten by setting an end.
    auto constant = Constant::create(own);
    // Both ends now differ from the token the constant holds. If an end were written through to
    // that token, getToken would return a parenthesis instead of "b".
    constant->setFirstToken(open);
    constant->setLastToken(close);
    EXPECT_EQ(constant->getToken(), own);
    auto access = MemberAccess::create(identifier("a"), own);
    // The last end of a member access normally repeats the member token. Setting another one must
    // separate the two, so that the member is still "b" while the node ends at the closing
    // parenthesis.
    access->setLastToken(close);
    EXPECT_EQ(access->getMemberToken(), own);
    EXPECT_EQ(access->getLastToken(), close);

    // Copies keep the ends and go their own way afterwards.
    Constant copy = *constant;
    EXPECT_EQ(copy.getFirstToken(), open);
    EXPECT_EQ(copy.getLastToken(), close);
    // Changes the copy and then reads the original: were the end storage shared between them, the
    // constant would now report the long name too.
    copy.setFirstToken(longName);
    EXPECT_EQ(constant->getFirstToken(), open);
    Constant assigned(own);
    EXPECT_EQ(assigned.getFirstToken(), own);
    // Assigns over a node that already has ends of its own, so the old ends have to be replaced,
    // not merged. It takes them from the changed copy, hence the long name first and the closing
    // parenthesis last.
    assigned = copy;
    EXPECT_EQ(assigned.getFirstToken(), longName);
    EXPECT_EQ(assigned.getLastToken(), close);
}

// A chain is flat when it consists of plain names down to an identifier at its root. A call, an
// indexing, an operator, a literal or a missing receiver anywhere below makes the whole chain not
// flat, even when names follow it as in f(x).b.c.
TEST(MemberAccessChains, FlatOperations) {
    // Accesses nest to the left: the outer node holds "c" and its receiver is the access a.b, so
    // collecting the names in reading order means starting from the innermost node.
    auto abc = MemberAccess::create(MemberAccess::create(identifier("a"), ident("b")), ident("c"));
    auto call_b = MemberAccess::create(Call::create(identifier("f"), {identifier("x")}), ident("b"));
    auto index_b =
        MemberAccess::create(Indexing::create(identifier("a"), number("0")), ident("b"));
    auto sum_c = MemberAccess::create(
        BinaryOp::create(identifier("a"), identifier("b"), tok(TokenType::Plus, "+")), ident("c"));
    auto number_b = MemberAccess::create(number("1.5"), ident("b"));
    auto string_b = MemberAccess::create(string("s"), ident("b"));
    auto no_receiver = MemberAccess::create(nullptr, ident("b"));
    auto call_b_c = MemberAccess::create(call_b, ident("c"));
    // A long chain this.a.a...a: each operation walks it once (a walk per level made it cubic).
    std::vector<std::string> longNames = {"this"};
    MemberAccessPtr longChain = MemberAccess::create(identifier("this"), ident("a"));
    longNames.push_back("a");
    // Each round wraps the previous chain as the receiver of a new access. The loop ends with 1000
    // names, "this" and 999 times "a", held by 999 nested access nodes.
    while (longNames.size() < 1000) {
        longChain = MemberAccess::create(longChain, ident("a"));
        longNames.push_back("a");
    }
    std::string longText = "this";
    for (size_t i = 1; i < longNames.size(); ++i) longText += ".a";
    // The long chain sits below a call, so "b" is the one name outside it. The result must be not
    // flat, however long and flat the part inside the call is.
    auto long_call = MemberAccess::create(Call::create(longChain, {}), ident("b"));

    // The length counts the names including the root, so a.b.c has length 3 with two access nodes.
    // For a chain that is not flat, the expected length is 0 and both texts are empty.
    struct Case {
        const char* name;
        MemberAccessPtr access;
        bool flat;
        size_t length;
        std::vector<std::string> names;
        std::string full;
        std::string withoutLast;
    } cases[] = {
        {"a.b.c", abc, true, 3, {"a", "b", "c"}, "a.b.c", "a.b"},
        {"a.b", MemberAccess::create(identifier("a"), ident("b")), true, 2, {"a", "b"}, "a.b", "a"},
        {"f(x).b", call_b, false, 0, {}, "", ""},
        {"f(x).b.c", call_b_c, false, 0, {}, "", ""},
        {"a[0].b", index_b, false, 0, {}, "", ""},
        {"(a + b).c", sum_c, false, 0, {}, "", ""},
        {"1.5.b", number_b, false, 0, {}, "", ""},
        {"\"s\".b", string_b, false, 0, {}, "", ""},
        {"no receiver", no_receiver, false, 0, {}, "", ""},
        {"this.a...a", longChain, true, 1000, longNames, longText,
         longText.substr(0, longText.size() - 2)},
        {"this.a...a().b", long_call, false, 0, {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.access->isFlat(), c.flat);
        EXPECT_EQ(c.access->flatLength(), c.length);
        // The entry already in the vector shows that flattenInto appends and does not clear. For
        // chains that are not flat the vector must come back with just this entry, so no
        // half-collected names may be left behind.
        std::vector<std::string> names = {"before"};
        c.access->flattenInto(names);
        std::vector<std::string> expected = {"before"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(c.access->toFlatString(false), c.full);
        // The argument true leaves out the last name and its dot: "a.b.c" becomes "a.b". For the
        // long chain the text has 4 + 2 * 999 = 2002 characters and loses the final two.
        EXPECT_EQ(c.access->toFlatString(true), c.withoutLast);
    }
}

// The answer needs a bound member first. After that, either the member is itself a const model, or
// constness comes from the receiver, through its own isConst or through the node it is bound to.
TEST(MemberAccessChains, IsConst) {
    auto constModel = model("Settings", {}, true);
    auto plainModel = model("Body");
    auto field = declare("g", {"Real"});

    // No bound member: false whatever the receiver.
    auto receiverBoundToConst = identifier("Settings");
    receiverBoundToConst->setBoundNode(constModel);
    EXPECT_FALSE(MemberAccess::create(receiverBoundToConst, ident("g"))->isConst());

    auto toConstModel = MemberAccess::create(identifier("a"), ident("Settings"));
    // Binding the member to the const model makes this access const by itself; its receiver "a" is
    // bound to nothing and adds nothing.
    toConstModel->setMember(constModel);
    EXPECT_TRUE(toConstModel->isConst());

    auto throughConstReceiver = MemberAccess::create(toConstModel, ident("g"));
    // The field is an ordinary variable, so the answer can come just from the receiver, the access
    // above that is already const. Constness thus passes down a chain of accesses.
    throughConstReceiver->setMember(field);
    EXPECT_TRUE(throughConstReceiver->isConst());

    auto fromBoundConstant = MemberAccess::create(receiverBoundToConst, ident("g"));
    // Same receiver and same name as in the first case, which was false. The bound member is the
    // one difference, and it turns the answer to true.
    fromBoundConstant->setMember(field);
    EXPECT_TRUE(fromBoundConstant->isConst());

    auto receiverBoundToPlain = identifier("Body");
    receiverBoundToPlain->setBoundNode(plainModel);
    auto fromPlain = MemberAccess::create(receiverBoundToPlain, ident("g"));
    fromPlain->setMember(field);
    EXPECT_FALSE(fromPlain->isConst());

    auto noReceiver = MemberAccess::create(nullptr, ident("g"));
    // A bound member with a null receiver must answer false without following the receiver.
    noReceiver->setMember(field);
    EXPECT_FALSE(noReceiver->isConst());
}

// Unbinding clears what analysis added, such as types, bound nodes, members, methods and
// overloads, and goes down into the operands. What the parser built stays, so the same tree can be
// bound again.
TEST(ExpressionUnbind, DropsBindingsAndKeepsTheParsedShape) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto lhs = number("1");
    auto rhs = identifier("x");
    auto binary = BinaryOp::create(lhs, rhs, tok(TokenType::Plus, "+", 1, 3));
    auto overload = OperatorOverload::create(tok(TokenType::Plus, "+"), {}, {});
    rhs->setBoundNode(model("X"));
    // The explicit vector of ExprPtr is needed because the three pointers have different types,
    // from which a plain braced list could not deduce one common type.
    for (const ExprPtr& e : std::vector<ExprPtr>{lhs, rhs, binary}) e->setType(real);
    binary->setOverloadedOperator(overload);

    // One call on the root has to clear the leaves too; the checks on both operands would fail if
    // unbind stopped at the node it was called on.
    binary->unbind();
    EXPECT_EQ(binary->getType(), nullptr);
    EXPECT_EQ(binary->getOverloadedOperator(), nullptr);
    EXPECT_EQ(lhs->getType(), nullptr);
    EXPECT_EQ(rhs->getType(), nullptr);
    EXPECT_EQ(rhs->getBoundNode(), nullptr);
    EXPECT_EQ(binary->getLhs(), lhs);
    EXPECT_EQ(binary->getRhs(), rhs);
    EXPECT_EQ(binary->getOperatorToken(), tok(TokenType::Plus, "+", 1, 3));

    auto arg = number("2");
    auto receiver = MemberAccess::create(identifier("a"), ident("f"));
    auto call = Call::create(receiver, {arg});
    call->setMethod(method("f"));
    // The receiver gets a method node of its own, separate from the one set on the call, so the
    // checks cover two independent links: the call's method and the receiver's member.
    receiver->setMember(method("f"));
    for (const ExprPtr& e : std::vector<ExprPtr>{arg, receiver, call}) e->setType(real);
    call->unbind();
    EXPECT_EQ(call->getMethod(), nullptr);
    EXPECT_EQ(call->getType(), nullptr);
    EXPECT_EQ(receiver->getMember(), nullptr);
    EXPECT_EQ(receiver->getType(), nullptr);
    EXPECT_EQ(arg->getType(), nullptr);
    EXPECT_EQ(call->getArguments().size(), 1u);

    auto index = number("0");
    auto indexing = Indexing::create(identifier("a"), index);
    index->setType(real);
    indexing->setType(real);
    indexing->unbind();
    EXPECT_EQ(indexing->getType(), nullptr);
    EXPECT_EQ(index->getType(), nullptr);
    EXPECT_EQ(indexing->getIndex(), index);

    auto operand = number("1");
    auto unary = Unary::create(tok(TokenType::Minus, "-"), operand);
    operand->setType(real);
    unary->setOverloadedOperator(overload);
    unary->unbind();
    EXPECT_EQ(unary->getOverloadedOperator(), nullptr);
    EXPECT_EQ(operand->getType(), nullptr);
}

// An initializer has members rather than operands, and unbinding it must reach them. The inner
// line loses both its links upward, to the declaration it sits in and to the model, while the list
// of members keeps its one entry.
TEST(ExpressionUnbind, ModelInitializerUnbindsItsMembersAndDropsItsType) {
    auto owner = model("Car");
    auto inner = assign({"radius"}, number("0.5"));
    auto init = ModelInitializer::create({inner});
    auto outer = declare("wheel", {"Wheel"}, init);
    inner->setOwningDeclaration(outer);
    inner->setOwningModel(owner);
    init->setType(owner);

    init->unbind();
    EXPECT_EQ(inner->getOwningDeclaration(), nullptr);
    EXPECT_EQ(inner->getOwningModel(), nullptr);
    EXPECT_EQ(init->getType(), nullptr);
    EXPECT_EQ(init->getMembers().size(), 1u);
}

// Members

TEST(VarAssignments, SegmentTexts) {
    auto a = assign({"a", "b", "c"});
    EXPECT_EQ(a->targetSegmentsAsString(), "a.b.c");
    EXPECT_EQ(a->typeSegmentsAsString(), "");
    // Having a type means having type segments in the source, not a resolved type: a line made by
    // assign has none, so its type text is empty as well.
    EXPECT_FALSE(a->hasType());
    EXPECT_EQ(declare("v", {"Math", "Vec3"})->typeSegmentsAsString(), "Math.Vec3");
}

// The rows vary four things: a written type, the number of target segments, an owning model and an
// owning declaration. In them a former declaration has a type, one segment, a model and no owning
// declaration; a nested one has a type and either several segments or an owning declaration; a
// root one has no owning model.
TEST(VarAssignments, Classification) {
    auto owner = model("M");
    auto outer = declare("wheel", {"Wheel"});
    outer->setOwningModel(owner);

    // Takes the pointer by value but changes the node it points to, then hands the same node back,
    // so that linking fits inside the initializer of a table row.
    auto inModel = [&](VarAssignPtr line) {
        line->setOwningModel(owner);
        return line;
    };
    auto nested = declare("x", {"Real"}, number("1"));
    nested->setOwningModel(owner);
    // This link is what makes the line nested. Its text matches an ordinary typed member, and with
    // the model link alone it would be classified as a former declaration.
    nested->setOwningDeclaration(outer);
    auto becomes = VarAssignment::create({ident("width")}, Token::Keyword(TokenType::Becomes),
                                         path({"Real"}), number("2"));

    // The four flags are given in the order has type, former declaration, nested, root. The last
    // row has two of the later ones set at once: a.b at document level is both nested and root.
    struct Case {
        const char* line;
        VarAssignPtr node;
        bool hasType, former, nested, root;
    } cases[] = {
        {"width is Real: 2", inModel(declare("width", {"Real"}, number("2"))), true, true, false,
         false},
        {"width becomes Real: 2", inModel(becomes), true, true, false, false},
        {"width: 3", inModel(assign({"width"}, number("3"))), false, false, false, false},
        {"wheel.radius: 0.5", inModel(assign({"wheel", "radius"}, number("0.5"))), false, false,
         false, false},
        {"wheel.radius is Real: 0.5",
         inModel(VarAssignment::create(path({"wheel", "radius"}), Token::Keyword(TokenType::Is),
                                       path({"Real"}), number("0.5"))),
         true, false, true, false},
        {"x is Real: 1 inside an initializer", nested, true, false, true, false},
        {"document-level x: 1", assign({"x"}, number("1")), false, false, false, true},
        {"document-level x is Real: 1", declare("x", {"Real"}, number("1")), true, false, false,
         true},
        {"document-level a.b is Real: 1",
         VarAssignment::create(path({"a", "b"}), Token::Keyword(TokenType::Is), path({"Real"}),
                               number("1")),
         true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.node->hasType(), c.hasType);
        EXPECT_EQ(c.node->isFormerVarDeclaration(), c.former);
        EXPECT_EQ(c.node->isNestedDeclaration(), c.nested);
        EXPECT_EQ(c.node->isRootVarDeclaration(), c.root);
    }
}

// The id comes from the nearest document that can be reached. A line without a document of its own
// asks its owning declaration or its owning model, and with no link at all the answer is an empty
// string, not an error.
TEST(VarAssignments, SourceIdWalksOwningLinks) {
    auto doc = Document::create("/models/car.mivra", {});
    auto outer = declare("wheel", {"Wheel"});
    outer->setOwningDocument(doc);
    auto inner = assign({"radius"});
    // The inner line has just this link, so the path runs from inner to outer to the document.
    // This is the case of a line inside an initializer.
    inner->setOwningDeclaration(outer);
    EXPECT_EQ(inner->getSourceIdOrDefault(), "/models/car.mivra");

    auto viaModel = assign({"x"});
    auto owner = model("Car");
    owner->setOwningDocument(doc);
    viaModel->setOwningModel(owner);
    EXPECT_EQ(viaModel->getSourceIdOrDefault(), "/models/car.mivra");

    auto unlinked = assign({"x"});
    EXPECT_EQ(unlinked->getSourceIdOrDefault(), "");
    EXPECT_TRUE(unlinked->isRootVarDeclaration());
}

// Sets every link and type that the checks below read, so none of them can pass merely because the
// field was empty from the start. The value is unbound along with the line but remains attached to
// it.
TEST(VarAssignments, UnbindKeepsTheParsedLine) {
    auto doc = Document::create("d", {});
    auto owner = model("M");
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto value = number("2");
    auto line = declare("width", {"Real"}, value);
    line->setOwningDocument(doc);
    line->setOwningModel(owner);
    line->setOwningDeclaration(declare("outer", {"M"}));
    line->setType(real);
    line->setPreviousType(real);
    line->setTargetTypes({real});
    value->setType(real);

    line->unbind();
    EXPECT_EQ(line->getOwningDocument(), nullptr);
    EXPECT_EQ(line->getOwningModel(), nullptr);
    EXPECT_EQ(line->getOwningDeclaration(), nullptr);
    EXPECT_EQ(line->getType(), nullptr);
    EXPECT_EQ(line->getPreviousType(), nullptr);
    EXPECT_TRUE(line->getTargetTypes().empty());
    EXPECT_EQ(value->getType(), nullptr);
    EXPECT_EQ(line->getValue(), value);
    EXPECT_EQ(line->targetSegmentsAsString(), "width");
    EXPECT_EQ(line->typeSegmentsAsString(), "Real");
}

// The type modifier comes back as given, whatever it is, through links bound, shared with
// another line and released, and in copies; lines that share links keep their own modifiers.
TEST(VarAssignments, TypeModifierComesBackAsGiven) {
    const Token target(TokenType::Identifier, "x", 7, 3);
    // Equals 4294967301, one more than 32 bits can hold plus the ordinary column: cut down to 32
    // bits it would become 5, the very column the plain rows use. A column stored too narrowly
    // would therefore read back as a believable wrong value.
    const uint64_t far = (uint64_t(1) << 32) + 5;
    // Most rows are near misses of the ordinary "is" on the target's line: another line, a column
    // too wide, another spelling, another keyword, or an empty token that still has a column. A
    // compact form that fits the ordinary case must not swallow these differences.
    const Token cases[] = {
        Token(),
        Token::None(),
        Token(TokenType::Is, "is", 7, 5),
        Token(TokenType::Becomes, "becomes", 7, 5),
        Token(TokenType::Is, "is", 8, 5),
        Token(TokenType::Is, "is", 7, far),
        Token(TokenType::Is, "iz", 7, 5),
        Token(TokenType::Const, "const", 7, 5),
        Token(TokenType::None, "", 0, 4),
    };
    auto doc = Document::create("d", {});
    auto owner = model("M");
    // Its modifier stands at column 9, while the rows use other columns, so a modifier that leaked
    // over together with the shared links would be noticed.
    auto plain = VarAssignment::create({target}, Token(TokenType::Is, "is", 7, 9),
                                       {Token::Identifier("Real")}, nullptr);
    plain->setOwningModel(owner);
    for (const Token& modifier : cases) {
        SCOPED_TRACE(modifier.lexeme + " " + std::to_string(modifier.line) + ":" +
                     std::to_string(modifier.column));
        auto line = VarAssignment::create({target}, modifier, {Token::Identifier("Real")},
                                          nullptr);
        EXPECT_EQ(line->getTypeModifier(), modifier);
        EXPECT_EQ(line->getTypeModifierType(), modifier.type);
        line->setOwningDocument(doc);
        // The line already holds a link of its own, the document, when it takes over those of the
        // plain line. The change of links must leave its modifier untouched.
        line->shareOwningLinks(*plain);
        EXPECT_EQ(line->getOwningModel(), owner);
        EXPECT_EQ(line->getTypeModifier(), modifier);
        // Shares from a line that is itself sharing, so three lines now depend on the same links.
        // This one has no modifier and must keep reporting none.
        auto shared = VarAssignment::create({target}, Token::None(), {}, nullptr);
        shared->shareOwningLinks(*line);
        EXPECT_EQ(shared->getTypeModifier(), Token::None());
        EXPECT_EQ(shared->getOwningModel(), owner);
        // Copied before the unbind below, to show that releasing the links of the line affects
        // neither the copy's owning model nor its modifier.
        VarAssignment copy(*line);
        line->unbind();
        EXPECT_EQ(line->getOwningModel(), nullptr);
        EXPECT_EQ(line->getTypeModifier(), modifier);
        EXPECT_EQ(copy.getTypeModifier(), modifier);
        EXPECT_EQ(copy.getOwningModel(), owner);
    }
    // Checked after the loop, when nine lines have shared these links and released them: the line
    // they were taken from still has its own modifier.
    EXPECT_EQ(plain->getTypeModifier(), Token(TokenType::Is, "is", 7, 9));
}

// The key joins namespace, model and method name with underscores once the links exist, while
// toString stays the bare name. A key taken before linking is therefore not the key taken after
// it.
TEST(Methods, KeysStaticAndUnbind) {
    auto area = method("area");
    EXPECT_EQ(area->toKey(), "area");
    EXPECT_EQ(area->toString(), "area");
    EXPECT_FALSE(area->isAssignableTo(PrimitiveType::create(PrimitiveTypeType::Real)));
    // Not even assignable to itself: the method carries the Type interface but does not take part
    // in type compatibility.
    EXPECT_FALSE(area->isAssignableTo(area));
    EXPECT_FALSE(area->isStatic());

    auto rectangle = model("Rectangle", {area});
    linkModel(rectangle, document("g", {"Geometry"}, {rectangle}));
    EXPECT_EQ(area->toKey(), "Geometry_Rectangle_area");
    EXPECT_EQ(area->toString(), "area");

    auto staticMethod =
        MethodDeclaration::create(Token::Keyword(TokenType::Static), ident("make"), {}, {});
    EXPECT_TRUE(staticMethod->isStatic());

    auto param = Parameter::create(ident("w"), path({"Real"}));
    param->setType(PrimitiveType::create(PrimitiveTypeType::Real));
    area->appendToParameters(param);
    area->setReturnType(rectangle);
    // Clears the owning model and the return type, which here are the same model, and also the
    // types of the parameters. The parameter list keeps its entry, since it comes from the source.
    area->unbind();
    EXPECT_EQ(area->getOwningModel(), nullptr);
    EXPECT_EQ(area->getReturnType(), nullptr);
    EXPECT_EQ(param->getType(), nullptr);
    EXPECT_EQ(area->getParameters().size(), 1u);
    rectangle->unbind();
}

TEST(VarDeclarations, AccessorsAndUnbind) {
    auto value = number("1");
    auto decl = VarDeclaration::create(ident("x", 4, 2), Token::Keyword(TokenType::Is),
                                       tok(TokenType::External, "external"), path({"Real"}), value);
    EXPECT_TRUE(decl->isExternal());
    EXPECT_EQ(decl->typeSegmentsAsString(), "Real");
    decl->setName("y");
    EXPECT_EQ(decl->getName(), "y");
    EXPECT_EQ(decl->getNameToken().line, 4u);
    EXPECT_EQ(decl->getNameToken().column, 2u);

    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    decl->setType(real);
    decl->setOwningModel(model("M"));
    decl->setOwningDocument(Document::create("d", {}));
    value->setType(real);
    decl->unbind();
    EXPECT_EQ(decl->getType(), nullptr);
    EXPECT_EQ(decl->getOwningModel(), nullptr);
    EXPECT_EQ(decl->getOwningDocument(), nullptr);
    EXPECT_EQ(value->getType(), nullptr);
    EXPECT_FALSE(VarDeclaration::create(ident("z"), Token::None(), Token::None(), {}, {})
                     ->isExternal());
}

// Annotations

TEST(Annotations, TypedReads) {
    // Wraps a value in a unary minus, which is how a negative number reaches an annotation: there
    // is no negative constant, only a minus applied to a positive one.
    auto minus = [](ExprPtr operand) { return Unary::create(tok(TokenType::Minus, "-"), operand); };
    // The rows separate two outcomes of asString: a constant that is no string gives an empty
    // text, while a unary, a member access or a missing value throws. asReal has no such middle
    // way and throws for anything but a number or a minus applied to one.
    struct Case {
        const char* name;
        ExprPtr value;
        bool isTrue, isFalse, isString, isNumber;
        const char* text;  // nullptr: asString throws
        bool hasReal;
        double real;
    } cases[] = {
        {"true", Constant::create(Token::Bool(true)), true, false, false, false, "", false, 0},
        {"false", Constant::create(Token::Bool(false)), false, true, false, false, "", false, 0},
        {"string", string("Fixed"), false, false, true, false, "Fixed", false, 0},
        {"triple", Constant::create(tok(TokenType::TripleQuotedString, "\"\"\"doc\"\"\"")), false,
         false, true, false, "doc", false, 0},
        {"number", number("2.5"), false, false, false, true, "", true, 2.5},
        {"negative number", minus(number("2.5")), false, false, false, true, nullptr, true, -2.5},
        {"minus identifier", minus(identifier("x")), false, false, false, false, nullptr, false, 0},
        {"identifier", identifier("x"), false, false, false, false, "", false, 0},
        {"member access", MemberAccess::create(identifier("a"), ident("b")), false, false, false,
         false, nullptr, false, 0},
        {"no value", nullptr, false, false, false, false, nullptr, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Annotation::create(ident("tag"), c.value);
        EXPECT_EQ(a->isTrue(), c.isTrue);
        EXPECT_EQ(a->isFalse(), c.isFalse);
        EXPECT_EQ(a->isString(), c.isString);
        EXPECT_EQ(a->isNumber(), c.isNumber);
        if (c.text) {
            EXPECT_EQ(a->asString(), c.text);
        } else {
            // Written out with try and catch instead of EXPECT_THROW, because the exact message is
            // part of what is checked, not just the type of the exception.
            try {
                a->asString();
                ADD_FAILURE() << "asString did not throw";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "token xxx was not a string");
            }
        }
        if (c.hasReal) {
            // For the negative row the sign has to be applied to the operand, so a minus in front
            // of 2.5 must read as -2.5.
            EXPECT_DOUBLE_EQ(a->asReal(), c.real);
        } else {
            try {
                a->asReal();
                ADD_FAILURE() << "asReal did not throw";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "token xxx was not a number");
            }
        }
    }
}

TEST(Annotations, StringComparisons) {
    auto fixed = Annotation::create(ident("mode"), string("Fixed"));
    EXPECT_TRUE(fixed->isString("Fixed"));
    EXPECT_FALSE(fixed->isString("fixed"));
    EXPECT_TRUE(fixed->isStringCaseInsensitive("fixed"));
    EXPECT_TRUE(fixed->isStringCaseInsensitive("FIXED"));
    // This and the next check guard against comparing by prefix: one text is a character shorter
    // than "Fixed", the other a character longer.
    EXPECT_FALSE(fixed->isStringCaseInsensitive("Fixe"));
    EXPECT_FALSE(fixed->isStringCaseInsensitive("Fixedd"));

    auto triple =
        Annotation::create(ident("doc"), Constant::create(tok(TokenType::TripleQuotedString,
                                                              "\"\"\"Fixed\"\"\"")));
    // The form with an argument is stricter than the one without. A triple quoted value counts as
    // a string for isString() and yields its text, but it matches no text here, not even its own.
    EXPECT_FALSE(triple->isString("Fixed"));
    EXPECT_FALSE(triple->isStringCaseInsensitive("Fixed"));

    auto empty = Annotation::create(ident("e"), string(""));
    EXPECT_TRUE(empty->isStringCaseInsensitive(""));
    EXPECT_TRUE(empty->isString(""));

    // Bytes outside ASCII compare unchanged rather than through a negative char.
    auto umlaut = Annotation::create(ident("u"), string("\xC3\x84x"));
    // The two bytes before the letter must match exactly, while x and X still compare as equal, so
    // folding applies to ASCII letters alone.
    EXPECT_TRUE(umlaut->isStringCaseInsensitive("\xC3\x84X"));

    auto none = Annotation::create(ident("n"), nullptr);
    // A missing value differs from an empty string: the annotation above with "" matches an empty
    // text, this one does not.
    EXPECT_FALSE(none->isString(""));
    EXPECT_FALSE(none->isStringCaseInsensitive(""));
}

// The value 1e999 lies far above the largest double, about 1.8e308. isNumber still says yes
// because the value is a number by its form, and the range error appears on conversion. It is a
// std::out_of_range, which is no std::runtime_error, so a handler for the "not a number" error
// does not catch it.
TEST(Annotations, NumberBeyondDoubleRangeLetsTheConversionErrorThrough) {
    auto huge = Annotation::create(ident("n"), number("1e999"));
    EXPECT_TRUE(huge->isNumber());
    EXPECT_THROW(huge->asReal(), std::out_of_range);
}

// The value expression stays attached but loses its type, so unbinding an annotation reaches into
// its value just as it does for a variable line.
TEST(Annotations, UnbindReleasesOwningModelAndValueBindings) {
    auto value = number("1");
    auto annotation = Annotation::create(ident("a"), value);
    annotation->setOwningModel(model("M"));
    value->setType(PrimitiveType::create(PrimitiveTypeType::Int));
    annotation->unbind();
    EXPECT_EQ(annotation->getOwningModel(), nullptr);
    EXPECT_EQ(value->getType(), nullptr);
    EXPECT_EQ(annotation->getValue(), value);
}

// Imports

TEST(Imports, PathSegmentsAndSourceId) {
    auto import = Import::create(tok(TokenType::String, "\"models/arm.urdf\""),
                                 path({"Robots", "Arm"}), {Annotation::create(ident("a"), number("1"))});
    // The path is the token's text without its quotes. The second import, made from an identifier,
    // shows that a token without quotes is returned as it stands.
    EXPECT_EQ(import->getPath(), "models/arm.urdf");
    EXPECT_EQ(import->typeSegmentsAsString(), "Robots.Arm");
    EXPECT_EQ(import->getAnnotations().size(), 1u);
    EXPECT_EQ(import->getSourceIdOrDefault(), "");
    import->setOwningDocument(Document::create("/b/main.mivra", {}));
    // The id follows the current owning document: it is empty before the link is set, the
    // document's id while it holds, and empty again after unbind.
    EXPECT_EQ(import->getSourceIdOrDefault(), "/b/main.mivra");
    import->unbind();
    EXPECT_EQ(import->getOwningDocument(), nullptr);
    EXPECT_EQ(import->getSourceIdOrDefault(), "");

    auto other = Import::create(ident("raw"), {}, {});
    EXPECT_EQ(other->getPath(), "raw");
    EXPECT_EQ(other->typeSegmentsAsString(), "");
}

// Operator overloads

namespace {

// Gives the parameter no written type and sets the resolved one directly, since keys are built
// from resolved types. A null type is allowed and stands for a parameter that is not bound yet.
ParamPtr typedParam(const std::string& name, const TypePtr& type) {
    auto p = Parameter::create(ident(name), {});
    p->setType(type);
    return p;
}

}  // namespace

// A key is the namespace, then "operator_" with the operator's text, then the key of each of the
// first two parameter types, joined by "::". Quat times Real in Math thus gives
// Math::operator_*::Math.Quat::Real, the model's own namespace being joined with a dot.
TEST(OperatorOverloads, Keys) {
    auto math = document("math.mivra", {"Math"});
    auto quat = model("Quat");
    auto vec3 = model("Vec3");
    quat->setOwningDocument(math);
    vec3->setOwningDocument(math);
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto realArray = ArrayType::create(real);
    auto star = tok(TokenType::Star, "*");
    auto minus = tok(TokenType::Minus, "-");

    auto make = [](const Token& op, std::vector<ParamPtr> params, const DocPtr& doc) {
        auto overload = OperatorOverload::create(op, params, {});
        // The document supplies the namespace. One without a namespace leaves that part empty, so
        // the key starts with "::", whereas a null document makes the whole key empty.
        overload->setOwningDocument(doc);
        return overload;
    };
    struct Case {
        const char* name;
        OpOverloadPtr overload;
        const char* key;
    } cases[] = {
        {"binary", make(star, {typedParam("q", quat), typedParam("s", real)}, math),
         "Math::operator_*::Math.Quat::Real"},
        {"unary", make(minus, {typedParam("v", vec3)}, math), "Math::operator_-::Math.Vec3"},
        {"no parameters", make(star, {}, math), "Math::operator_*"},
        {"third parameter ignored",
         make(star, {typedParam("a", real), typedParam("b", real), typedParam("c", quat)}, math),
         "Math::operator_*::Real::Real"},
        {"array operand", make(star, {typedParam("a", realArray), typedParam("b", real)}, math),
         "Math::operator_*::Real[]::Real"},
        {"no namespace", make(star, {typedParam("a", real)}, Document::create("x", {})),
         "::operator_*::Real"},
        {"no owning document", make(star, {typedParam("a", real)}, nullptr), ""},
        {"unbound parameter type", make(star, {typedParam("a", nullptr), typedParam("b", real)}, math),
         "Math::operator_*::::Real"},
    };
    // The row with an unbound type keeps its place in the key: "::" and nothing, then "::Real",
    // which gives four colons in a row. The key of a * (unbound, Real) thus differs from that of a
    // * with Real alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.overload->toKey(), c.key);
    }
}

TEST(OperatorOverloads, UnbindDropsLinksAndParameterTypes) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto param = typedParam("a", real);
    auto overload = OperatorOverload::create(tok(TokenType::Plus, "+"), {param}, path({"Real"}));
    overload->setOwningDocument(Document::create("d", {}));
    overload->setReturnType(real);
    overload->unbind();
    EXPECT_EQ(overload->getOwningDocument(), nullptr);
    EXPECT_EQ(overload->getReturnType(), nullptr);
    EXPECT_EQ(param->getType(), nullptr);
    EXPECT_EQ(overload->getReturnTypeSegments().size(), 1u);
    // The key is computed from the present links, so after unbind it is empty even though the
    // operator and the written return type are still there.
    EXPECT_EQ(overload->toKey(), "");
}
