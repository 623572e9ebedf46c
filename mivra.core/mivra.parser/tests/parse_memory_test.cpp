// The memory that parses take their nodes from: nodes are ordinary shared pointers whose
// memory stays valid for as long as any of them is held, however the tree is taken apart.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mivra/Expressions.h"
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

TEST(ParseMemory, HugePageAdviceAcceptsAnyRange) {
    std::vector<char> small(100);
    adviseHugePages(small.data(), small.size());
    adviseHugePages(nullptr, 0);
    std::vector<char> large(size_t(20) << 20, 'x');
    adviseHugePages(large.data() + 1, large.size() - 1);
    EXPECT_EQ(large[large.size() / 2], 'x');
}

}  // namespace
