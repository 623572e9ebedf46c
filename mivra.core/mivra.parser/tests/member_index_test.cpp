// Member searches of models and documents answer from a name index: these tests hold every
// search against a plain walk of the member lists, as the searches are defined, after each way
// the member lists change. Also emptiness of deep and shared nestings of models.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "NodeFixtures.h"

using namespace Mivra;
using namespace NodeFixtures;

namespace {

// The searches as defined, by walking the member lists in order.
namespace Walk {

std::vector<const ModelDeclaration*> chainOf(const ModelDeclaration& model) {
    std::vector<const ModelDeclaration*> chain;
    for (const ModelDeclaration* m = &model; m; m = m->getExtends().get()) chain.push_back(m);
    return chain;
}

bool firstMatches(const NodePtr& member, const std::string& name) {
    if (member->isMethodDeclaration()) return member->asMethodDeclaration()->getName() == name;
    if (member->isVarAssignment()) {
        const auto& segments = member->asVarAssignment()->getTargetSegments();
        return !segments.empty() && segments.back().lexeme == name;
    }
    return false;
}

std::vector<NodePtr> findMembers(const ModelDeclaration& model, const std::string& name) {
    std::vector<NodePtr> found;
    auto chain = chainOf(model);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& member : (*it)->getMembers()) {
            if (member->isMethodDeclaration() && member->asMethodDeclaration()->getName() == name) {
                found.push_back(member);
            } else if (member->isVarAssignment()) {
                auto assignment = member->asVarAssignment();
                if (assignment->isFormerVarDeclaration() &&
                    assignment->getTargetSegments()[0].lexeme == name) {
                    found.push_back(member);
                }
            }
        }
    }
    return found;
}

NodePtr findFirst(const ModelDeclaration& model, const std::function<bool(const NodePtr&)>& ok) {
    for (const ModelDeclaration* m : chainOf(model)) {
        for (const auto& member : m->getMembers()) {
            if (ok(member)) return member;
        }
    }
    return {};
}

NodePtr findFirstMemberWithType(const ModelDeclaration& model, const std::string& name) {
    return findFirst(model, [&](const NodePtr& member) {
        if (!member->isVarAssignment()) return false;
        auto assignment = member->asVarAssignment();
        const auto& segments = assignment->getTargetSegments();
        return assignment->hasType() && segments.size() == 1 && segments[0].lexeme == name;
    });
}

bool documentMatches(const NodePtr& member, const std::string& name) {
    if (member->isVarAssignment()) return member->asVarAssignment()->targetSegmentsAsString() == name;
    if (member->isModelDeclaration()) return member->asModelDeclaration()->getName() == name;
    return false;
}

}  // namespace Walk

const std::vector<std::string> names = {"x", "y", "m", "a.y", "a", "A", "B", "none"};
const NodeType kinds[] = {NodeType::VarAssignment, NodeType::MethodDeclaration,
                          NodeType::ModelDeclaration};

void expectModelSearchesAgree(const ModelDeclaration& model) {
    for (const auto& name : names) {
        SCOPED_TRACE(model.getName() + " searched for " + name);
        EXPECT_EQ(model.findMembers(name), Walk::findMembers(model, name));
        EXPECT_EQ(model.findFirstMember(name), Walk::findFirst(model, [&](const NodePtr& m) {
                      return Walk::firstMatches(m, name);
                  }));
        NodePtr typed = model.findFirstMemberWithType(name);
        EXPECT_EQ(typed, Walk::findFirstMemberWithType(model, name));
        for (NodeType kind : kinds) {
            SCOPED_TRACE("node type " + std::to_string(static_cast<int>(kind)));
            EXPECT_EQ(model.findFirstMemberOfType(name, kind),
                      Walk::findFirst(model, [&](const NodePtr& m) {
                          return m->getNodeType() == kind && Walk::firstMatches(m, name);
                      }));
            EXPECT_EQ(model.findFirstMemberExcludeType(name, kind),
                      Walk::findFirst(model, [&](const NodePtr& m) {
                          return m->getNodeType() != kind && Walk::firstMatches(m, name);
                      }));
        }
    }
}

void expectDocumentSearchesAgree(const Document& doc) {
    for (const auto& name : names) {
        SCOPED_TRACE("document searched for " + name);
        std::vector<NodePtr> expected;
        for (const auto& member : doc.getMembers()) {
            if (Walk::documentMatches(member, name)) expected.push_back(member);
        }
        EXPECT_EQ(doc.findMembers(name), expected);
        EXPECT_EQ(doc.findFirstMember(name), expected.empty() ? nullptr : expected.front());
        for (NodeType kind : kinds) {
            NodePtr first;
            for (const auto& member : expected) {
                if (member->getNodeType() == kind) {
                    first = member;
                    break;
                }
            }
            EXPECT_EQ(doc.findFirstMemberOfType(name, kind), first);
        }
    }
}

void linkMember(const ModelDeclPtr& owner, const NodePtr& member) {
    if (member->isVarAssignment()) member->asVarAssignment()->setOwningModel(owner);
    if (member->isMethodDeclaration()) member->asMethodDeclaration()->setOwningModel(owner);
}

}  // namespace

// Each step changes the member lists of a base A, a model B derived from it, and a document
// holding both, the way the parser and the passes do; from step `firstSearched` on, each search
// must give what a walk of the lists gives. The indexes are built at the first search, so the
// changes before it must be seen as well as the ones after.
static void checkSearchesFromStep(size_t firstSearched) {
    auto ax = declare("x", {"Real"});
    auto am = method("m");
    auto ay = declare("y", {"Int"});
    auto a = model("A", {ax, am, ay});
    auto bxUntyped = assign({"x"}, number("1"));
    auto bx = declare("x", {"Real"});
    auto bay = assign({"a", "y"}, number("2"));
    auto b = derived("B", a, {bxUntyped, bx, bay});
    auto docX = assign({"x"}, number("3"));
    auto docAY = assign({"a", "y"}, number("4"));
    auto doc = Document::create("d", {a, docX, b, docAY});
    linkDocument(doc);

    auto bm = method("m");
    auto bx2 = declare("x", {"Int"});
    auto bm2 = method("m");
    auto secondA = model("A");
    auto laterX = assign({"x"}, number("5"));

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"as created", [] {}},
        {"members appended",
         [&] {
             b->appendToMembers(bm);
             b->appendToMembers(bx2);
             linkMember(b, bm);
             linkMember(b, bx2);
             doc->appendToMembers(secondA);
         }},
        {"members extended, one node twice",
         [&] {
             b->extendMembers({bm2, bx, laterX});
             linkMember(b, bm2);
             linkMember(b, laterX);
             doc->appendToMembers(docX);
         }},
        {"a declaration unlinked from its model", [&] { bx->setOwningModel(nullptr); }},
        {"relinked", [&] { bx->setOwningModel(b); }},
        {"invalid members removed",
         [&] {
             bx->setValid(false);
             bm->setValid(false);
             b->removeInvalidMembers();
             a->removeInvalidMembers();  // none invalid: nothing changes
             docX->setValid(false);
             doc->removeInvalidMembers();
         }},
        {"an invalidated node appended again, then removed as invalid",
         [&] {
             b->appendToMembers(bx);
             EXPECT_EQ(b->findFirstMemberWithType("x"), bx2);
             b->removeInvalidMembers();
         }},
        {"every member of one name removed as invalid",
         [&] {
             ay->setValid(false);
             a->removeInvalidMembers();
         }},
        {"removed by identity",
         [&] {
             b->removeMember(bxUntyped);
             b->removeMember(declare("x", {"Real"}));  // not a member
             a->removeMember(am);
             doc->removeMember(a);
             doc->removeMember(b);
         }},
        {"removed members appended again, now last",
         [&] {
             b->appendToMembers(bxUntyped);
             a->appendToMembers(am);
             doc->appendToMembers(a);
         }},
    };
    size_t index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        if (index++ < firstSearched) continue;
        expectModelSearchesAgree(*a);
        expectModelSearchesAgree(*b);
        expectDocumentSearchesAgree(*doc);
    }

    // The orders the last steps leave, spelled out.
    EXPECT_EQ(b->getMembers(), (std::vector<NodePtr>{bay, bx2, bm2, laterX, bxUntyped}));
    EXPECT_EQ(b->findMembers("x"), (std::vector<NodePtr>{ax, bx2}));
    EXPECT_EQ(b->findMembers("m"), (std::vector<NodePtr>{am, bm2}));
    EXPECT_EQ(b->findFirstMember("x"), bx2);
    EXPECT_EQ(a->findFirstMember("x"), ax);
    EXPECT_EQ(b->findFirstMemberWithType("y"), nullptr);
    EXPECT_EQ(doc->findMembers("A"), (std::vector<NodePtr>{secondA, a}));
    EXPECT_EQ(doc->findFirstMember("x"), nullptr);
    EXPECT_EQ(doc->findMembers("a.y"), (std::vector<NodePtr>{docAY}));

    doc->unbind();
    a->unbind();
    b->unbind();
}

TEST(MemberIndex, SearchesAgreeWithAWalkWhicheverChangeCameFirst) {
    for (size_t firstSearched = 0; firstSearched <= 10; ++firstSearched) {
        SCOPED_TRACE("first search after step " + std::to_string(firstSearched));
        checkSearchesFromStep(firstSearched);
    }
}

TEST(MemberIndex, DefaultConstructedContainersSearchAndGrow) {
    ModelDeclaration model;
    EXPECT_EQ(model.findFirstMember("x"), nullptr);
    auto x = declare("x", {"Real"});
    model.appendToMembers(x);
    EXPECT_EQ(model.findFirstMemberWithType("x"), x);

    Document doc;
    EXPECT_TRUE(doc.findMembers("x").empty());
    auto assignment = assign({"x"}, number("1"));
    doc.appendToMembers(assignment);
    EXPECT_EQ(doc.findFirstMember("x"), assignment);
}

TEST(MemberIndex, ManyMembersOfOneModelAllFound) {
    std::vector<NodePtr> members;
    for (int i = 0; i < 5000; ++i) members.push_back(declare("v" + std::to_string(i), {"Real"}));
    auto m = model("Big", members);
    linkModel(m, nullptr);
    for (int i = 0; i < 5000; i += 499) {
        const std::string name = "v" + std::to_string(i);
        EXPECT_EQ(m->findFirstMemberWithType(name), members[i]) << name;
        EXPECT_EQ(m->findMembers(name), (std::vector<NodePtr>{members[i]})) << name;
    }
    m->unbind();
}

// Searches that end early along a base chain longer than the short-chain check, one ending in
// a cycle back to its middle (a broken program the analysis reports): each search finds what
// the walk finds, a miss ends, and the cycle is visited once.
TEST(MemberIndex, LongBaseChainsWithAndWithoutCycle) {
    const int depth = 40;
    for (bool cyclic : {false, true}) {
        SCOPED_TRACE(cyclic ? "cyclic" : "acyclic");
        std::vector<ModelDeclPtr> chain(depth);
        std::vector<VarAssignPtr> own(depth), shadowing(depth);
        for (int k = depth - 1; k >= 0; --k) {
            const std::string n = std::to_string(k);
            own[k] = declare("v" + n, {"Real"});
            shadowing[k] = declare("s", {"Real"});
            std::vector<NodePtr> members{own[k], shadowing[k]};
            chain[k] = k + 1 < depth ? derived("M" + n, chain[k + 1], members)
                                     : model("M" + n, members);
        }
        for (const auto& m : chain) linkModel(m, nullptr);
        if (cyclic) chain.back()->setExtends(chain[depth / 2]);
        const ModelDeclaration& top = *chain.front();
        for (int k = 0; k < depth; ++k) {
            const std::string name = "v" + std::to_string(k);
            EXPECT_EQ(top.findFirstMemberWithType(name), own[k]) << name;
            EXPECT_EQ(top.findMembers(name), (std::vector<NodePtr>{own[k]})) << name;
            EXPECT_TRUE(top.isAssignableTo(chain[k])) << name;
        }
        for (int k = 0; k < depth; k += 13) {
            EXPECT_EQ(chain[k]->findFirstMember("s"), shadowing[k]) << k;
            // From inside the cycle the walk goes round it once: half the chain.
            const int reached = cyclic && k >= depth / 2 ? depth - depth / 2 : depth - k;
            EXPECT_EQ(chain[k]->findMembers("s").size(), static_cast<size_t>(reached)) << k;
            EXPECT_FALSE(chain[k]->isAssignableTo(model("Other"))) << k;
        }
        EXPECT_EQ(top.findFirstMember("none"), nullptr);
        EXPECT_EQ(top.countMembers(), static_cast<size_t>(2 * depth));
        if (cyclic) {
            EXPECT_TRUE(chain.back()->isAssignableTo(chain[depth / 2]));
            EXPECT_FALSE(chain.back()->isAssignableTo(chain[0]));
        }
        for (const auto& m : chain) m->unbind();
    }
}

// Emptiness over nestings the recursive definition would walk too deep or too often.
TEST(ModelEmptiness, DeepAndSharedNestings) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);

    // A chain of models each holding a variable of the next: far deeper than a call stack.
    const int depth = 100000;
    std::vector<ModelDeclPtr> chain(depth);
    for (int k = depth - 1; k >= 0; --k) {
        std::vector<NodePtr> members;
        if (k + 1 < depth) {
            auto next = declare("next", {"N"});
            next->setType(chain[k + 1]);
            members.push_back(next);
        }
        chain[k] = model("N" + std::to_string(k), members);
    }
    EXPECT_TRUE(chain.front()->isEmpty());
    auto value = declare("v", {"Real"});
    value->setType(real);
    chain.back()->appendToMembers(value);
    EXPECT_FALSE(chain.front()->isEmpty());
    for (const auto& m : chain) m->unbind();

    // Two variables of the next model at every level: 2^64 ways down, 65 models.
    std::vector<ModelDeclPtr> shared(65);
    shared[64] = model("S64");
    for (int k = 63; k >= 0; --k) {
        auto left = declare("l", {"S"});
        auto right = declare("r", {"S"});
        left->setType(shared[k + 1]);
        right->setType(shared[k + 1]);
        shared[k] = model("S" + std::to_string(k), {left, right});
    }
    EXPECT_TRUE(shared.front()->isEmpty());  // reached twice is not a cycle
    auto broken = model("Broken");
    broken->setValid(false);
    auto toBroken = declare("b", {"Broken"});
    toBroken->setType(broken);
    shared[64]->appendToMembers(toBroken);
    EXPECT_FALSE(shared.front()->isEmpty());  // a variable of an invalid model carries a value
    for (const auto& m : shared) m->unbind();

    // Bases that lead back to the model: counted as carrying a value, and the walk ends.
    auto first = model("First");
    auto second = derived("Second", first);
    first->setExtends(second);
    EXPECT_FALSE(first->isEmpty());
    first->unbind();
    second->unbind();
}

// A walk over many models shares one table of answers: whatever order the models are asked
// in, each answer is the one the model gives alone, cycles and shared members included.
TEST(ModelEmptiness, SharedAnswersAgreeWithSingleQuestions) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto holding = [](const std::string& name, const std::string& variable,
                      const ModelDeclPtr& type) {
        auto member = declare(variable, {"T"});
        member->setType(type);
        return model(name, {member});
    };
    auto leaf = model("Leaf");                    // empty
    auto outer = holding("Outer", "l", leaf);     // empty through its member
    auto valued = model("Valued");
    auto value = declare("v", {"Real"});
    value->setType(real);
    valued->appendToMembers(value);               // a value of its own
    auto wrapper = holding("Wrapper", "w", valued);  // a value further down
    auto a = model("A");
    auto b = holding("B", "a", a);
    auto toB = declare("b", {"B"});
    toB->setType(b);
    a->appendToMembers(toB);                      // A and B hold each other
    auto intoCycle = holding("IntoCycle", "c", a);
    auto twice = model("Twice", {});
    for (const char* name : {"x", "y"}) {
        auto member = declare(name, {"Outer"});
        member->setType(outer);
        twice->appendToMembers(member);           // reached twice is not a cycle
    }
    auto derivedEmpty = derived("DerivedEmpty", outer);

    const std::vector<ModelDeclPtr> models{leaf, outer, valued, wrapper, a,
                                           b,    intoCycle, twice, derivedEmpty};
    std::vector<bool> alone;
    for (const auto& m : models) alone.push_back(m->isEmpty());
    EXPECT_EQ(alone,
              (std::vector<bool>{true, true, false, false, false, false, false, true, true}));

    for (bool backwards : {false, true}) {
        std::unordered_map<const ModelDeclaration*, bool> known;
        for (size_t i = 0; i < models.size(); ++i) {
            const size_t k = backwards ? models.size() - 1 - i : i;
            EXPECT_EQ(models[k]->isEmpty(known), alone[k]) << models[k]->getName();
        }
        // Asked again, the table answers.
        for (size_t k = 0; k < models.size(); ++k) {
            EXPECT_EQ(models[k]->isEmpty(known), alone[k]) << models[k]->getName();
        }
    }
    for (const auto& m : models) m->unbind();
}

// A typed declaration searched from every model of a long chain, most of them inheriting it
// from far below, then after each way the chain can change under the answers given: every
// search still finds what the walk finds.
TEST(MemberIndex, TypedSearchesAlongALongChainFollowEveryChange) {
    const int depth = 60;
    std::vector<ModelDeclPtr> chain(depth);
    const auto bottomV = declare("v", {"Int"});
    for (int k = depth - 1; k >= 0; --k) {
        const std::string n = std::to_string(k);
        // Every model re-assigns v without a type; the bottom one declares it.
        std::vector<NodePtr> members{assign({"v"}, number(n))};
        if (k == depth - 1) members.insert(members.begin(), bottomV);
        chain[k] = k + 1 < depth ? derived("M" + n, chain[k + 1], members)
                                 : model("M" + n, members);
    }
    for (const auto& m : chain) linkModel(m, nullptr);
    // The walk as defined, ending at a model met again.
    auto walk = [](const ModelDeclaration& from, const std::string& name) -> NodePtr {
        std::vector<const ModelDeclaration*> seen;
        for (const ModelDeclaration* m = &from;
             m && std::find(seen.begin(), seen.end(), m) == seen.end(); m = m->getExtends().get()) {
            seen.push_back(m);
            for (const auto& member : m->getMembers()) {
                auto assignment = member->asVarAssignment();
                if (assignment && assignment->hasType() &&
                    assignment->getTargetSegments().size() == 1 &&
                    assignment->getTargetSegments()[0].lexeme == name) {
                    return member;
                }
            }
        }
        return nullptr;
    };
    auto expectAgree = [&](const char* step) {
        SCOPED_TRACE(step);
        // Top down and bottom up: the remembered answers are made in both orders.
        for (int k = 0; k < depth; ++k) {
            for (const char* name : {"v", "w"}) {
                EXPECT_EQ(chain[k]->findFirstMemberWithType(name),
                          walk(*chain[k], name))
                    << name << " from M" << k;
            }
        }
        for (int k = depth - 1; k >= 0; k -= 7) {
            EXPECT_EQ(chain[k]->findFirstMemberWithType("v"),
                      walk(*chain[k], "v"))
                << "v from M" << k;
        }
    };
    expectAgree("as made");
    const auto middleV = declare("v", {"Real"});
    chain[30]->appendToMembers(middleV);
    expectAgree("a typed v appended in the middle");
    const auto middleW = declare("w", {"Real"});
    chain[45]->extendMembers({middleW});
    expectAgree("a typed w added further down");
    chain[20]->setExtends(chain[40]);
    expectAgree("a base skipping models");
    chain[30]->removeMember(middleV);
    expectAgree("the middle v removed");
    middleW->setValid(false);
    chain[45]->removeInvalidMembers();
    expectAgree("the w removed as invalid");
    chain[depth - 1]->setExtends(chain[50]);
    expectAgree("a cycle of bases that slipped past the analysis");
    for (const auto& m : chain) m->unbind();
}
