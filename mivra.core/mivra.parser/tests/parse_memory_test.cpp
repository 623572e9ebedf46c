// The memory that parses take their nodes from: nodes are ordinary shared pointers whose
// memory stays valid for as long as any of them is held, however the tree is taken apart.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mivra/Expressions.h"
#include "mivra/Members.h"
#include "mivra/ModelDeclaration.h"
#include "mivra/ParseMemory.h"
#include "mivra/Parser.h"
#include "mivra/SyntaxTree.h"

using namespace Mivra;

namespace {

std::string manyModels(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "M" + n + ":\n  x is Real: (a" + n + " + 2) * f(b, [1, 2])[0]\n  y: -x.z" + n + "\n";
    }
    return text;
}

// The value of the first member of the first model: (a0 + 2) * f(b, [1, 2])[0]
ExprPtr firstValue(const DocPtr& document) {
    auto model = document->getMembers().at(0)->asModelDeclaration();
    return model->getMembers().at(0)->asVarAssignment()->getValue();
}

TEST(ParseMemory, NodesKeptAfterTheirDocumentStayWhole) {
    // Enough nodes for the arena to take many blocks.
    auto document = Parser::parseDocument(manyModels(3000), "a.mivra", nullptr);
    ExprPtr value = firstValue(document);
    std::weak_ptr<Document> watched = document;
    document->unbind();
    document.reset();
    EXPECT_TRUE(watched.expired());

    ASSERT_TRUE(value->isBinaryOp());
    auto product = value->asBinaryOp();
    EXPECT_EQ(product->getOpStr(), "*");
    EXPECT_EQ(product->getFirstToken().lexeme, "(");
    EXPECT_EQ(product->getLastToken().lexeme, "]");
    auto sum = product->getLhs()->asBinaryOp();
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->getLhs()->asConstant()->getToken().lexeme, "a0");
    // A node made later by someone else can join a parsed tree and leave it again.
    auto made = Constant::create(Token::Identifier("late"));
    auto call = Call::create(made, {sum});
    sum.reset();
    product.reset();
    value.reset();
    EXPECT_EQ(call->getArguments().at(0)->asBinaryOp()->getRhs()->asConstant()->getToken().lexeme,
              "2");
}

TEST(ParseMemory, TreesReleasedOnOtherThreadsAndInAnyOrder) {
    std::vector<ExprPtr> kept;
    for (int round = 0; round < 4; ++round) {
        auto document = Parser::parseDocument(manyModels(500), "b.mivra", nullptr);
        kept.push_back(firstValue(document));
        std::thread([doc = std::move(document)]() mutable { doc.reset(); }).join();
    }
    std::vector<std::thread> releasers;
    for (auto& value : kept) {
        EXPECT_EQ(value->getFirstToken().lexeme, "(");
        releasers.emplace_back([v = std::move(value)]() mutable { v.reset(); });
    }
    for (auto& t : releasers) t.join();
}

// The ends that do not fit a node (a bracketed literal's) and the links few nodes get are kept
// apart from the nodes, for all threads at once: each node keeps its own through parses and
// releases on several threads, copies and assignments.
TEST(ParseMemory, PartsKeptApartFromNodesStayTheirNodes) {
    auto bracketed = [](int thread, int count) {
        std::string text = "M:\n";
        for (int i = 0; i < count; ++i)
            text += "  v" + std::to_string(i) + ": ( " + std::to_string(thread * 10000 + i) + ")\n";
        return text;
    };
    std::vector<std::thread> parsers;
    for (int thread = 0; thread < 4; ++thread) {
        parsers.emplace_back([thread, &bracketed] {
            for (int round = 0; round < 3; ++round) {
                auto document = Parser::parseDocument(bracketed(thread, 300), "r.mivra", nullptr);
                const auto& members =
                    document->getMembers().at(0)->asModelDeclaration()->getMembers();
                for (size_t i = 0; i < members.size(); ++i) {
                    const auto value = members[i]->asVarAssignment()->getValue();
                    const std::string number = std::to_string(thread * 10000 + int(i));
                    const col_t open = ("  v" + std::to_string(i) + ": ").size() + 1;
                    EXPECT_EQ(value->getFirstToken(), Token(TokenType::LeftParen, "(", i + 2, open));
                    EXPECT_EQ(value->getLastToken(),
                              Token(TokenType::RightParen, ")", i + 2, open + 2 + number.size()));
                    EXPECT_EQ(value->asConstant()->getLexeme(), number);
                }
            }
        });
    }
    for (auto& t : parsers) t.join();

    auto plain = Constant::create(Token(TokenType::Number, "1", 1, 1));
    auto linked = Constant::create(Token(TokenType::Number, "2", 1, 5));
    linked->setFirstToken(Token(TokenType::LeftParen, "(", 1, 4));
    linked->setBoundNode(plain);
    Constant copy(*linked);
    *linked = *plain;
    EXPECT_EQ(linked->getFirstToken(), plain->getToken());
    EXPECT_EQ(linked->getBoundNode(), nullptr);
    EXPECT_EQ(copy.getFirstToken(), Token(TokenType::LeftParen, "(", 1, 4));
    EXPECT_EQ(copy.getBoundNode(), plain);
    *plain = copy;
    copy.setBoundNode(nullptr);
    EXPECT_EQ(plain->getBoundNode(), plain);
    EXPECT_EQ(plain->getFirstToken(), Token(TokenType::LeftParen, "(", 1, 4));
    plain->unbind();
    EXPECT_EQ(plain->getBoundNode(), nullptr);
}

TEST(ParseMemory, ArenaOutlivesItsParseOnlyWhileNodesRemain) {
    struct Probe {
        explicit Probe(int v) : value(v) {}
        int value;
        char padding[200];
    };
    std::vector<std::shared_ptr<Probe>> probes;
    {
        ParseArena arena;
        // Past the first block, and one allocation larger than any block.
        for (int i = 0; i < 2000; ++i) probes.push_back(arena.make<Probe>(i));
        struct Large {
            char bytes[40 << 20];
        };
        auto large = arena.make<Large>();
        large->bytes[sizeof(large->bytes) - 1] = 1;
        probes.erase(probes.begin(), probes.begin() + 1000);
    }
    for (size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i]->value, int(1000 + i));
    probes.clear();
    // A parse that keeps nothing releases its arena at its end.
    { ParseArena unused; }
}

// Nodes keep their tokens in the parse's arena; what they hand out is whole and stays so.
TEST(ParseMemory, TokensOfParsedNodesOutliveTheirTree) {
    auto document = Parser::parseDocument("M:\n  part.x is Real: size\n  y: (size)\n", "c.mivra",
                                          nullptr);
    auto model = document->getMembers().at(0)->asModelDeclaration();
    auto line = model->getMembers().at(0)->asVarAssignment();
    auto value = line->getValue()->asConstant();
    auto enclosed = model->getMembers().at(1)->asVarAssignment()->getValue()->asConstant();
    ASSERT_TRUE(value && enclosed);
    // A copy of a parsed node holds its own tokens: it may outlive every node of the parse.
    auto copied = std::make_shared<Constant>(*enclosed);
    document->unbind();
    document.reset();
    model.reset();
    enclosed.reset();
    EXPECT_EQ(line->targetSegmentsAsString(), "part.x");
    EXPECT_EQ(line->getTypeModifier(), Token(TokenType::Is, "is", 2, 10));
    line.reset();
    EXPECT_EQ(value->getToken(), Token(TokenType::Identifier, "size", 2, 19));
    value.reset();
    EXPECT_EQ(copied->getToken(), Token(TokenType::Identifier, "size", 3, 7));
    EXPECT_EQ(copied->getFirstToken(), Token(TokenType::LeftParen, "(", 3, 6));
    EXPECT_EQ(copied->getLastToken(), Token(TokenType::RightParen, ")", 3, 11));
}

// Tokens that do not fit the compact form of a parsed node are kept whole: positions past 32
// bits, lexemes unlike their kind's, tokens given by hand.
TEST(ParseMemory, EveryTokenComesBackAsGiven) {
    const uint64_t big = (uint64_t(1) << 32) + 7;
    const Token cases[] = {
        Token(TokenType::Identifier, "x", big, 3),
        Token(TokenType::Number, "1.5", 2, big),
        Token(TokenType::Plus, "+", big, big),
        Token(TokenType::Plus, "not a plus", 1, 1),
        Token(TokenType::Identifier, std::string(100, 'n'), 4, 2),
        Token(TokenType::Identifier, "", 1, 1),
        Token(TokenType::String, std::string("\"a\0b\"", 5), 9, 9),
        Token(),
    };
    for (const Token& token : cases) {
        SCOPED_TRACE(token.lexeme + " " + std::to_string(token.line));
        // Through the parser: each token on its own line as a document variable's value.
        std::vector<Token> tokens = {Token::Identifier("v"), Token::Keyword(TokenType::Is),
                                     Token::Identifier("Real"), Token(TokenType::Colon, ":", 0, 0),
                                     token, Token(TokenType::EndOfFile, "", 0, 0)};
        for (Token& t : tokens) t.line = token.line;
        tokens[0].column = 1;
        auto document = Parser::parseDocumentFromTokens(tokens, "d.mivra", nullptr);
        auto line = document->getMembers().empty()
                        ? VarAssignPtr()
                        : document->getMembers().at(0)->asVarAssignment();
        if (line && line->getValue() && line->getValue()->isConstant()) {
            EXPECT_EQ(line->getValue()->asConstant()->getToken(), token);
            EXPECT_EQ(line->getValue()->getLastToken(), token);
        }
        // By hand.
        auto constant = Constant::create(token);
        EXPECT_EQ(constant->getToken(), token);
        auto sum = BinaryOp::create(constant, constant, token);
        sum->setFirstToken(token);
        EXPECT_EQ(sum->getOperatorToken(), token);
        EXPECT_EQ(sum->getFirstToken(), token);
        EXPECT_EQ(Constant(*sum->getLhs()->asConstant()).getToken(), token);
    }
}

// Each distinct name is stored once per parse and compared by its bytes and length: names of
// every length around the word sizes, and names that differ from another in one byte only,
// each come back as written, wherever they repeat.
TEST(ParseMemory, StoredNamesComeBackAsWritten) {
    std::vector<std::string> names;
    for (size_t length = 1; length <= 20; ++length) {
        const std::string base(length, 'a');
        names.push_back(base);
        for (size_t at = 0; at < length; ++at) {
            std::string variant = base;
            variant[at] = 'b';
            names.push_back(variant);
        }
    }
    std::string text = "M:\n";
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < names.size(); ++i)
            text += "  v" + std::to_string(i) + ": " + names[i] + "\n";
    }
    auto document = Parser::parseDocument(text, "n.mivra", nullptr);
    const auto& members = document->getMembers().at(0)->asModelDeclaration()->getMembers();
    ASSERT_EQ(members.size(), 2 * names.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const auto value = members[i]->asVarAssignment()->getValue()->asConstant();
        ASSERT_TRUE(value);
        EXPECT_EQ(value->getLexeme(), names[i % names.size()]) << "line " << i + 2;
    }
}

// Numbers and strings of every length around the word sizes come back with their kinds and
// bytes, wherever they repeat, beside names and other kinds of literal with like bytes.
TEST(ParseMemory, StoredLiteralsComeBackAsWritten) {
    struct Case {
        std::string lexeme;
        TokenType type;
    };
    std::vector<Case> cases;
    for (size_t length = 1; length <= 18; ++length) {
        cases.push_back({std::string(length, '7'), TokenType::Number});
        cases.push_back({std::string(length - 1, '7') + "8", TokenType::Number});
        cases.push_back({"\"" + std::string(length, 's') + "\"", TokenType::String});
        cases.push_back({"\"\"\"" + std::string(length, 's') + "\"\"\"",
                         TokenType::TripleQuotedString});
        cases.push_back({std::string(length, 's'), TokenType::Identifier});
    }
    cases.push_back({"\"\"", TokenType::String});
    cases.push_back({"1.0", TokenType::Number});
    std::string text = "M:\n";
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < cases.size(); ++i)
            text += "  v" + std::to_string(i) + ": " + cases[i].lexeme + "\n";
    }
    auto document = Parser::parseDocument(text, "l.mivra", nullptr);
    const auto& members = document->getMembers().at(0)->asModelDeclaration()->getMembers();
    ASSERT_EQ(members.size(), 2 * cases.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const Case& expected = cases[i % cases.size()];
        const auto value = members[i]->asVarAssignment()->getValue()->asConstant();
        ASSERT_TRUE(value) << "line " << i + 2;
        EXPECT_EQ(value->getLexeme(), expected.lexeme) << "line " << i + 2;
        EXPECT_EQ(value->getTokenType(), expected.type) << "line " << i + 2;
    }
}

// The token lists of a parsed line are made at the first call, once, whoever calls.
TEST(ParseMemory, TokenListsMadeOnceForAllThreads) {
    auto document = Parser::parseDocument(manyModels(50), "e.mivra", nullptr);
    std::vector<VarAssignPtr> lines;
    for (const auto& member : document->getMembers()) {
        for (const auto& inner : member->asModelDeclaration()->getMembers())
            lines.push_back(inner->asVarAssignment());
    }
    std::vector<const std::vector<Token>*> seen[4];
    std::vector<std::thread> readers;
    for (auto& list : seen) {
        readers.emplace_back([&lines, &list] {
            for (const auto& line : lines) list.push_back(&line->getTargetSegments());
        });
    }
    for (auto& t : readers) t.join();
    for (size_t i = 0; i < lines.size(); ++i) {
        for (auto& list : seen) EXPECT_EQ(list[i], seen[0][i]);
        EXPECT_EQ(Node::segmentsAsString(*seen[0][i]), lines[i]->targetSegmentsAsString());
        EXPECT_EQ(lines[i]->getTypeSegments().size(), lines[i]->getTypeSegmentCount());
    }
    EXPECT_EQ(lines.at(0)->getTargetSegments().at(0), Token(TokenType::Identifier, "x", 2, 3));
    EXPECT_EQ(lines.at(0)->getTypeSegments().at(0), Token(TokenType::Identifier, "Real", 2, 8));
}

// A tree of many megabytes fills blocks that start on huge pages; what the parse leaves unused
// of the last one is handed back. The last nodes made, which lie just before it, stay whole.
TEST(ParseMemory, LongTextsTreeIsWholeAfterItsParse) {
    const int count = 12000;
    auto document = Parser::parseDocument(manyModels(count), "f.mivra", nullptr);
    ASSERT_EQ(document->getMembers().size(), size_t(count));
    for (int i : {0, count / 2, count - 1}) {
        auto model = document->getMembers().at(i)->asModelDeclaration();
        ASSERT_TRUE(model);
        EXPECT_EQ(model->getName(), "M" + std::to_string(i));
        auto y = model->getMembers().at(1)->asVarAssignment();
        auto access = y->getValue()->asUnary()->getOperand()->asMemberAccess();
        ASSERT_TRUE(access);
        EXPECT_EQ(access->getMemberToken(),
                  Token(TokenType::Identifier, "z" + std::to_string(i), 3 * i + 3, 9));
        EXPECT_EQ(y->getValue()->getLastToken(), access->getMemberToken());
    }
}

TEST(ParseMemory, HugePageAdviceAcceptsAnyRange) {
    std::vector<char> small(100);
    adviseHugePages(small.data(), small.size());
    adviseHugePages(nullptr, 0);
    std::vector<char> large(size_t(20) << 20, 'x');
    adviseHugePages(large.data() + 1, large.size() - 1);
    EXPECT_EQ(large[large.size() / 2], 'x');
}

}  // namespace
