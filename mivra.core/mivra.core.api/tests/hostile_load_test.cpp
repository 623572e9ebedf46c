// Model text that a load cannot finish must end it with numbered errors in the context (or the
// documented exception naming its path): never another exception, an exhausted process or a
// value left unset without a word.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ContextErrors.h"
#include "HostileTexts.h"
#include "TempTree.h"
#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/Analysis/ModelTreeBudget.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"
#include "mivra/Error.h"
#include "mivra/SyntaxTree.h"

using namespace Mivra;
using namespace Mivra::Core;
using namespace Mivra::Core::Api;
using MivraTest::chainOfBases;
using MivraTest::chainOfConstModels;
using MivraTest::constModels;
using MivraTest::doublingVariables;
using MivraTest::TempTree;

using MivraTest::errorsOf;

namespace {

// T0 with one value, each further model with two members of the one before.
std::string doublingModels(int levels) {
    std::string text = "T0:\n  x is Real: 1\n";
    for (int i = 1; i <= levels; ++i) {
        const std::string previous = "T" + std::to_string(i - 1);
        text += "T" + std::to_string(i) + ":\n  a is " + previous + "\n  b is " + previous + "\n";
    }
    return text;
}

// v0 reads v1, ... up to v`length`, which is 1; a model reads v0.
std::string documentVariableChain(int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text += "v" + std::to_string(i) + " is Int: v" + std::to_string(i + 1) + "\n";
    return text + "v" + std::to_string(length) + " is Int: 1\nM:\n  x is Int: v0\n";
}

// M0 with one value, each further model holding the one before.
std::string modelChain(int length) {
    std::string text = "M0:\n  x is Real: 1\n";
    for (int i = 1; i <= length; ++i)
        text += "M" + std::to_string(i) + ":\n  m is M" + std::to_string(i - 1) + "\n";
    return text;
}

// M0 declares w0, each further model extends the one before and declares one more.
std::string extendingChain(int length) {
    std::string text = "M0:\n    w0 is Int: 1\n";
    for (int i = 1; i <= length; ++i) {
        const std::string n = std::to_string(i);
        text += "M" + n + " is M" + std::to_string(i - 1) + ":\n    w" + n + " is Int: " + n + "\n";
    }
    return text;
}

// Loads the text into the context: the load must not throw. What keeps it short is a budget
// (each case's 30004 says which), not a clock: a sanitizer build runs many times slower, and
// ctest's timeout catches a real hang.
ObjectPtr loadQuickly(const std::string& text, MivraContext& context, const std::string& name) {
    ObjectPtr root;
    EXPECT_NO_THROW(root = loadModelFromString(text, std::nullopt, context)) << name;
    return root;
}

std::string nested(int depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
}

}  // namespace

TEST(HostileLoad, ModelTextEndsWithErrorsAndTheRootReturned) {
    const struct {
        const char* name;
        std::string text;
        const char* key;    // the member whose value is checked
        const char* value;  // its kind afterwards
        const char* errors;
    } cases[] = {
        // A member of a non-object: reported by the analysis, and by the evaluation where it
        // meets one inside an operation, an index or a chain; never thrown.
        {"member_read_in_operation", "M:\n  a is Real: 1\n  b is Real: a.x + 1\n", "b",
         "Undefined", "20004@3:16 30002@3:16"},
        {"member_read_in_index", "M:\n  a is Real: 1\n  b is Real: [a.x][0]\n", "b",
         "Undefined", "20004@3:17 20005@3:14 30002@3:17"},
        {"member_read_in_chain", "M:\n  a is Real: 1\n  b is Real: a.x.y\n", "b", "Undefined",
         "20004@3:16"},
        {"method_call_on_non_object", "M:\n  a is Real: 1\n  b is Real: a.f() + 1\n", "b",
         "Undefined", "20004@3:16"},
        {"document_variable_member", "k is Real: 1\nM:\n  b is Real: k.x + 1\n", "b",
         "Undefined", "20004@3:16 30002@3:16"},
        // An import that cannot even be examined is missing, as a target that does not exist.
        {"import_name_too_long",
         "import \"" + std::string(300, 'a') + ".urdf\" as R.Arm\nM:\n  b is Real: 1.5\n", "b",
         "Real", "10023@1:8"},
        // Too large to lay out: refused at the model before anything of it is made.
        {"doubling_models", doublingModels(22), "a", "Undefined", "30004@66:1"},
        {"long_model_chain", modelChain(20000), "m", "Undefined", "30004@40001:1"},
        // Document variables: a chain deeper than the evaluation nests, and a cycle.
        {"document_variable_chain", documentVariableChain(10000), "x", "Undefined",
         "30002@4000:15"},
        {"document_variable_cycle", "a is Int: b\nb is Int: a\nM:\n  x is Int: a\n", "x",
         "Undefined", "30004@2:11"},
        // One nesting limit in every build: what one build reads, every build evaluates.
        {"deep_expression", "M:\n  x is Int: " + nested(1500) + "\n", "x", "Int", ""},
        {"deepest_expression", "M:\n  x is Int: " + nested(1999) + "\n", "x", "Int", ""},
        {"too_deep_expression", "M:\n  x is Int: " + nested(2000) + "\n  y is Int: 2\n", "y",
         "Int", "10007@2:2013 30003@2:3"},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        const ObjectPtr root = loadQuickly(c.text, context, c.name);
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(errorsOf(context), c.errors) << c.name;
        EXPECT_EQ(std::string(Any::typeToString(root->getDynamic(c.key).getType())), c.value)
            << c.name;
    }
}

TEST(HostileLoad, DocumentVariablesReadOverAndOverStayBounded) {
    const struct {
        const char* name;
        std::string text;
        const char* value;  // x afterwards
        const char* errors;
    } cases[] = {
        // Values kept after their first evaluation: each level is evaluated once.
        {"doubling_20", doublingVariables(20, "Int", "1", "{} + {}"), "Int 1048576", ""},
        {"doubling_40", doublingVariables(40, "Int", "1", "{} + {}"), "Int 1099511627776", ""},
        {"doubling_reals", doublingVariables(60, "Real", "0.5", "{} * 2 - {} + {}"),
         "Real 576460752303423488.000000", ""},
        // An array of numbers is kept as well; one of objects is evaluated at every read and
        // runs into the budget (document_variable_reads_test).
        {"doubling_arrays", doublingVariables(40, "Int[]", "[1]", "[{}[0] + {}[0]]"), "Array",
         ""},
        // A value whose evaluation reported an error is evaluated, and reports, at every read.
        {"error_at_every_read",
         "v is Real: 1 / 0\nM:\n  a is Real: v\n  b is Real: v\n  c is Real: v + 1\n"
         "  x is Real: v\n",
         "Undefined", "30001@1:16 30001@1:16 30001@1:16 30001@1:16"},
        {"error_at_every_read_of_a_mistyped_value",
         "v is Int: 1 / 0\nM:\n  a is Int: v\n  b is Int: v\n  x is Int: v\n", "Undefined",
         "20005@1:11 30001@1:15 30001@1:15 30001@1:15"},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        const ObjectPtr root = loadQuickly(c.text, context, c.name);
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(errorsOf(context), c.errors) << c.name;
        const Any x = root->getDynamic("x");
        std::string value = Any::typeToString(x.getType());
        if (x.isInt()) value += " " + std::to_string(x.asInt());
        if (x.isReal()) value += " " + std::to_string(x.asReal());
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(HostileLoad, LongChainOfBasesLoadsEveryMember) {
    const int length = 15000;
    MivraContext context(std::vector<std::string>{});
    ObjectPtr root;
    ASSERT_NO_THROW(root = loadModelFromString(extendingChain(length), std::nullopt, context));
    ASSERT_TRUE(root);
    EXPECT_EQ(errorsOf(context), "");
    for (int i = 0; i <= length; ++i) {
        const Any w = root->getDynamic("w" + std::to_string(i));
        ASSERT_TRUE(w.isInt()) << i;
        EXPECT_EQ(w.asInt(), i == 0 ? 1 : i);
    }
}

TEST(HostileLoad, LongChainsOfBasesReassigningOrAddingObjectMembersLoadEveryValue) {
    const int length = 20000;
    const std::string last = "M" + std::to_string(length);
    const std::string members = chainOfBases(length, "m{} is M0");
    const struct {
        const char* name;
        std::string text;
        const char* model;
        const char* through;  // the member of the root that holds the chain's model, if any
    } cases[] = {
        {"reassigning", chainOfBases(length, "v: {}"), last.c_str(), ""},
        {"object_members", members, last.c_str(), ""},
        {"object_members_below_a_root", members + "R:\n    r is " + last + "\n", "R", "r"},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        ObjectPtr root;
        ASSERT_NO_THROW(root = loadModelFromString(c.text, std::string(c.model), context))
            << c.name;
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(errorsOf(context), "") << c.name;
        ObjectPtr chain = root;
        if (*c.through) {
            const Any held = root->getDynamic(c.through);
            ASSERT_TRUE(held.isObject()) << c.name;
            chain = held.asObject();
        }
        const Any v = chain->getDynamic("v");
        ASSERT_TRUE(v.isInt()) << c.name;
        if (std::string(c.name) == "reassigning") {
            EXPECT_EQ(v.asInt(), length) << c.name;
            continue;
        }
        EXPECT_EQ(v.asInt(), 1) << c.name;
        for (int i = 1; i <= length; ++i) {
            const Any member = chain->getDynamic("m" + std::to_string(i));
            ASSERT_TRUE(member.isObject() && member.asObject()) << c.name << " m" << i;
            const Any value = member.asObject()->getDynamic("v");
            ASSERT_TRUE(value.isInt()) << c.name << " m" << i;
            EXPECT_EQ(value.asInt(), 1) << c.name << " m" << i;
        }
    }
}

// A chain of bases whose every model adds an object member of a type that itself holds
// object members with values: the valued paths of each model leave the way down the chain
// several times, at a depth of their own.
TEST(HostileLoad, LongChainsOfBasesAddingMembersThatHoldMembersLoadEveryValue) {
    // H0 holds v = 1; H{k} holds a and, up to level 2, b of H{k-1}, and w = k.
    auto holders = [](int depth) {
        std::string text = "H0:\n    v is Int: 1\n";
        for (int k = 1; k <= depth; ++k) {
            const std::string below = "H" + std::to_string(k - 1);
            text += "H" + std::to_string(k) + ":\n    a is " + below + "\n";
            if (k <= 2) text += "    b is " + below + "\n";
            text += "    w is Int: " + std::to_string(k) + "\n";
        }
        return text;
    };
    // Every value of a holder of level `depth`, with the member names that lead to it.
    std::function<void(const ObjectPtr&, int, const std::string&, std::vector<std::string>&)>
        check = [&](const ObjectPtr& object, int depth, const std::string& at,
                    std::vector<std::string>& wrong) {
            if (!object) {
                wrong.push_back(at + " is no object");
                return;
            }
            const Any value = object->getDynamic(depth == 0 ? "v" : "w");
            if (!value.isInt() || value.asInt() != (depth == 0 ? 1 : depth)) {
                wrong.push_back(at);
            }
            for (const char* member : {"a", "b"}) {
                if (depth == 0 || (depth > 2 && *member == 'b')) continue;
                const Any held = object->getDynamic(member);
                check(held.isObject() ? held.asObject() : nullptr, depth - 1,
                      at + "." + member, wrong);
            }
        };
    const struct {
        const char* name;
        int depth;
        int length;
    } cases[] = {
        {"members_holding_two_members", 1, 5000},
        {"members_holding_members_four_levels_deep", 4, 2000},
        // Bodies deeper than the sharing of the walk's way leaves out: every value all the same.
        {"members_holding_members_twenty_levels_deep", 20, 200},
    };
    for (const auto& c : cases) {
        const std::string type = "H" + std::to_string(c.depth);
        const std::string text = holders(c.depth) + chainOfBases(c.length, "m{} is " + type) +
                                 "R:\n    r is M" + std::to_string(c.length) + "\n";
        MivraContext context(std::vector<std::string>{});
        ObjectPtr root;
        ASSERT_NO_THROW(root = loadModelFromString(text, std::string("R"), context)) << c.name;
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(errorsOf(context), "") << c.name;
        const Any held = root->getDynamic("r");
        ASSERT_TRUE(held.isObject() && held.asObject()) << c.name;
        const ObjectPtr chain = held.asObject();
        const Any v = chain->getDynamic("v");
        EXPECT_TRUE(v.isInt() && v.asInt() == 1) << c.name;
        std::vector<std::string> wrong;
        for (int i = 1; i <= c.length; ++i) {
            const Any member = chain->getDynamic("m" + std::to_string(i));
            check(member.isObject() ? member.asObject() : nullptr, c.depth,
                  "m" + std::to_string(i), wrong);
        }
        EXPECT_TRUE(wrong.empty()) << c.name << ": " << wrong.size() << " wrong, first "
                                   << (wrong.empty() ? "" : wrong.front());
    }
}

// A chain of bases whose last model is loaded, held as a member (declared before or after the
// chain), held twice, or held as a member of a member: every value of every model is there.
TEST(HostileLoad, ChainsOfBasesHeldAsMembersLoadEveryValue) {
    // H0 holds v = 1; H{d} holds h of H{d-1} and w = d.
    std::string holders = "H0:\n    v is Int: 1\n";
    for (int d = 1; d <= 20; ++d) {
        holders += "H" + std::to_string(d) + ":\n    h is H" + std::to_string(d - 1) +
                   "\n    w is Int: " + std::to_string(d) + "\n";
    }
    // What model i of the chain adds, and whether the chain's object holds it all.
    const struct {
        const char* name;
        const char* member;
        std::string types;
    } shapes[] = {
        {"fields", "w{} is Int: {}", ""},
        {"object_members", "m{} is M0", ""},
        {"members_nesting_twenty_levels", "m{} is H20", holders},
        // Values that are no literal: an inherited field of the model itself, a field that a
        // const model inherits, and a field of the model's own.
        {"expression_fields",
         "w{} is Int: v + {}\n    x{} is Int: C.k * {}\n    y{} is Int: -(w{} - v)",
         "const B:\n    k is Int: 2\nconst C is B:\n    j is Int: 3\n"},
    };
    auto wrongIn = [](const std::string& shape, const ObjectPtr& chain, int length) {
        std::string wrong;
        auto expect = [&](const ObjectPtr& object, const std::string& name, int64_t value,
                          const std::string& at) {
            const Any found = object ? object->getDynamic(name) : Any();
            if (wrong.empty() && !(found.isInt() && found.asInt() == value)) wrong = at + name;
        };
        expect(chain, "v", 1, "");
        for (int i = 1; i <= length && wrong.empty(); ++i) {
            const std::string n = std::to_string(i);
            if (shape == "fields") {
                expect(chain, "w" + n, i, "");
                continue;
            }
            if (shape == "expression_fields") {
                expect(chain, "w" + n, 1 + i, "");
                expect(chain, "x" + n, 2 * i, "");
                expect(chain, "y" + n, -i, "");
                continue;
            }
            const Any member = chain->getDynamic("m" + n);
            ObjectPtr held = member.isObject() ? member.asObject() : nullptr;
            std::string at = "m" + n + ".";
            for (int d = shape == "object_members" ? 0 : 20; d > 0; --d) {
                expect(held, "w", d, at);
                const Any below = held ? held->getDynamic("h") : Any();
                held = below.isObject() ? below.asObject() : nullptr;
                at += "h.";
            }
            expect(held, "v", 1, at);
        }
        return wrong;
    };
    for (int length : {50, 600}) {
        const std::string last = "M" + std::to_string(length);
        const std::string held = "R:\n    r is " + last + "\n";
        using Members = std::vector<std::string>;
        const struct {
            const char* name;
            bool before;          // the holders written before the chain
            std::string models;   // the holding models, the picked one last
            const char* picked;   // empty: the chain's last model
            std::vector<Members> chains;  // the members leading to each object of the chain
        } holdings[] = {
            {"loaded_directly", false, "", "", {Members{}}},
            {"held", false, held, "R", {{"r"}}},
            {"held_declared_first", true, held, "R", {{"r"}}},
            {"held_twice", false, "R:\n    a is " + last + "\n    b is " + last + "\n", "R",
             {{"a"}, {"b"}}},
            {"member_of_a_member", false, held + "S:\n    s is R\n", "S", {{"s", "r"}}},
            {"member_of_a_member_declared_first", true, held + "S:\n    s is R\n", "S",
             {{"s", "r"}}},
        };
        for (const auto& shape : shapes) {
            const std::string chain = chainOfBases(length, shape.member);
            for (const auto& holding : holdings) {
                const std::string name = std::string(shape.name) + "/" + holding.name + "/" +
                                         std::to_string(length);
                const std::string text = holding.before
                                             ? holding.models + shape.types + chain
                                             : shape.types + chain + holding.models;
                MivraContext context(std::vector<std::string>{});
                ObjectPtr root;
                ASSERT_NO_THROW(root = loadModelFromString(
                                    text, std::string(*holding.picked ? holding.picked : last.c_str()),
                                    context))
                    << name;
                EXPECT_EQ(errorsOf(context), "") << name;
                for (const Members& members : holding.chains) {
                    ObjectPtr object = root;
                    for (const auto& member : members) {
                        const Any held = object ? object->getDynamic(member) : Any();
                        object = held.isObject() ? held.asObject() : nullptr;
                    }
                    ASSERT_TRUE(object) << name;
                    EXPECT_EQ(wrongIn(shape.name, object, length), "") << name;
                }
            }
        }
    }
}

TEST(HostileLoad, BaseMembersAreTypedAgainInEveryDescendant) {
    // A base's error is reported once for itself and once for each model that extends it,
    // in the order the models are typed; a base typed again without a report is not walked
    // again, and typing that keeps reporting ends in the budget.
    // Each typing of w visits its 10,000 elements and reports the indexing of a literal.
    std::string wide = "0";
    for (int i = 0; i < 10000; ++i) wide += ", 0";
    std::string budgetChain = "M0:\n    w is Int: [" + wide + "][0]\n";
    for (int i = 1; i <= 2000; ++i)
        budgetChain += "M" + std::to_string(i) + " is M" + std::to_string(i - 1) + ":\n    m" +
                       std::to_string(i) + " is Int: 1\n";
    const struct {
        const char* name;
        std::string text;
        const char* errors;
    } cases[] = {
        {"error_in_a_base",
         "a is Int[]: [1]\nC is B:\n    y is Int: 2\nA:\n    x is Int: a[1.5]\nB is A:\n"
         "    z is Int: a[2.5]\nD is C:\n    d is Int: 3\n",
         // C (then B, A), A, B (then A), D (then C, B, A).
         "20005@7:17 20005@5:17 20005@5:17 20005@7:17 20005@5:17 20005@7:17 20005@5:17"},
        // Errors that invalidate what they reject are reported once, however often typed.
        {"invalidating_errors",
         "A:\n    x is Int: 1.5\n    y is Int: q\nB is A:\n    b is Int: 1\nC is B:\n"
         "    c is Int: 2\n",
         "20005@2:15 20002@3:15"},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        EXPECT_TRUE(loadQuickly(c.text, context, c.name)) << c.name;
        EXPECT_EQ(errorsOf(context), c.errors) << c.name;
    }

    MivraContext context(std::vector<std::string>{});
    EXPECT_TRUE(loadQuickly(budgetChain, context, "repeated_errors_past_the_budget"));
    // Of the 1,334 errors reported before the budget runs out, the document lists its first
    // 1,000 and a 30004 for the rest; the budget's refusal is listed all the same.
    const auto errors = context.getErrors();
    ASSERT_EQ(errors.size(), Mivra::kDocumentErrorCap + 2);
    for (size_t i = 0; i < Mivra::kDocumentErrorCap; ++i)
        EXPECT_EQ(errors[i]->getErrorCode(), 20005u);
    EXPECT_EQ(errors[Mivra::kDocumentErrorCap]->getErrorCode(), 30004u);
    EXPECT_FALSE(errors[Mivra::kDocumentErrorCap]->asCircularDependencyError());
    auto refused = errors.back()->asCircularDependencyError();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->getCycleAsString(), "M1333");
}

TEST(HostileLoad, CircularDependenciesNameWhatTheyRefuse) {
    const struct {
        const char* name;
        std::string text;
        const char* refused;
    } cases[] = {
        {"doubling_models", doublingModels(22), "T22"},
        {"document_variable_cycle", "a is Int: b\nb is Int: a\nM:\n  x is Int: a\n", "a, b"},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        loadModelFromString(c.text, std::nullopt, context);
        ASSERT_EQ(context.getErrors().size(), 1u) << c.name;
        auto circular = context.getErrors()[0]->asCircularDependencyError();
        ASSERT_TRUE(circular) << c.name;
        EXPECT_EQ(circular->getCycleAsString(), c.refused) << c.name;
        EXPECT_EQ(circular->getSourceId(), "<no file>") << c.name;
    }
}

TEST(HostileLoad, ModelTreeWeightCountsEachMemberOncePerLevelWithoutGrowingTheTree) {
    const struct {
        const char* name;
        std::string text;
        uint64_t cap;
        uint64_t weight;
    } cases[] = {
        {"values_only", "M:\n  x is Real: 1\n  y is Int: 2\n", 100, 2},
        {"base_members_lie_beside_the_own", "B:\n  x is Real: 1\nM is B:\n  y is Real: 2\n", 100,
         2},
        // T1: a and b at depth 1, their x at depth 2 (6); T2: 2 * (1 + 4 nodes + 6); T3 likewise.
        {"doubling", doublingModels(3), 1000, 66},
        {"doubling_stops_past_the_cap", doublingModels(60), 1000, 1001},
        // M.a (1), M.a.b (2), M.a.b.x (3) and M.a.b.a (3): the tree cuts A met again.
        {"containment_cycle", "A:\n  b is B\nB:\n  a is A\n  x is Real: 1\nM:\n  a is A\n", 100,
         9},
        // 20,001 nodes one below the other, in frames rather than calls: 1 + 2 + ... + 20001.
        {"long_chain", modelChain(20000), 1'000'000'000'000, 200'030'001},
        // R.r (1), r.v and r.m1 ... r.m20000 (2 each), each m's v (3): a chain of bases lays
        // its members beside each other, however long.
        {"object_members_of_a_chain_of_bases",
         chainOfBases(20000, "m{} is M0") + "R:\n    r is M20000\n", 1'000'000'000'000,
         1 + 2 * 20001 + 3 * 20000},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        DocPtr document = parseFromString(c.text, context).first;
        ModelDeclPtr model =
            document->findLastMemberOfType(NodeType::ModelDeclaration)->asModelDeclaration();
        ASSERT_TRUE(analyze(context, nullptr)) << c.name;
        EXPECT_EQ(Analysis::modelTreeWeight(model, c.cap), c.weight) << c.name;
    }
}

// A const model is laid out apart from the picked model, with all it inherits: a chain of const
// models lays every inherited field out again in each model, which reads the one before.
TEST(HostileLoad, ConstModelsLoadEveryValueInEitherOrder) {
    const int length = 30;
    const std::string last = "M" + std::to_string(length);
    // R reads the chain's last model, holds it, and holds a member that reads it.
    const std::string chainReader = "R:\n    x is Int: " + last + ".v\n    m is " + last + ": " +
                                    last + "\n    h is H\nH:\n    y is Int: " + last + ".v" +
                                    std::to_string(length) + " + " + last + ".v\n";
    const int count = 300;
    std::string manyReader = "R:\n";
    for (int i = 0; i < count; ++i)
        manyReader += "    k" + std::to_string(i) + " is Int: C" + std::to_string(i) + ".k\n";
    for (bool lastFirst : {false, true}) {
        for (bool readerFirst : {false, true}) {
            const std::string order = std::string(lastFirst ? " last_first" : " first_first") +
                                      (readerFirst ? " reader_first" : " reader_last");
            const std::string chain = chainOfConstModels(length, lastFirst);
            MivraContext context(std::vector<std::string>{});
            ObjectPtr root = loadModelFromString(
                readerFirst ? chainReader + chain : chain + chainReader, std::string("R"), context);
            ASSERT_TRUE(root) << order;
            EXPECT_EQ(errorsOf(context), "") << order;
            EXPECT_TRUE(root->getDynamic("x").isInt() && root->getDynamic("x").asInt() == 1)
                << order;
            const Any h = root->getDynamic("h");
            ASSERT_TRUE(h.isObject() && h.asObject()) << order;
            const Any y = h.asObject()->getDynamic("y");
            EXPECT_TRUE(y.isInt() && y.asInt() == 3) << order;
            const Any m = root->getDynamic("m");
            ASSERT_TRUE(m.isObject() && m.asObject()) << order;
            for (int i = 0; i <= length; ++i) {
                const Any v = m.asObject()->getDynamic(i == 0 ? "v" : "v" + std::to_string(i));
                EXPECT_TRUE(v.isInt() && v.asInt() == (i == 0 ? 1 : 2)) << order << " v" << i;
            }

            // Many small const models, each a tree of its own.
            const std::string models = constModels(count, lastFirst);
            MivraContext many(std::vector<std::string>{});
            root = loadModelFromString(readerFirst ? manyReader + models : models + manyReader,
                                       std::string("R"), many);
            ASSERT_TRUE(root) << order;
            EXPECT_EQ(errorsOf(many), "") << order;
            for (int i = 0; i < count; ++i) {
                const Any k = root->getDynamic("k" + std::to_string(i));
                EXPECT_TRUE(k.isInt() && k.asInt() == i) << order << " k" << i;
            }
        }
    }
}

// Each object and value a const model lays out counts at least 16 against the model-tree budget,
// so a chain of const models is refused long before its layout takes gigabytes: the load as a
// whole, once, at the heaviest const model, in either order.
TEST(HostileLoad, ConstModelsPastTheModelTreeBudgetRefuseTheLoadOnce) {
    const struct {
        const char* name;
        std::string text;
        uint64_t weight;
    } weights[] = {
        {"const_model_counts_each_node_16", "const C:\n  x is Real: 1\n  y is Int: 2\n", 32},
        {"const_model_counts_what_it_inherits", chainOfConstModels(30), 16 * 31},
        // 41 nodes one below the other weigh 1 + ... + 41 = 861, more than 16 each.
        {"deep_const_model_counts_its_levels",
         modelChain(40).replace(modelChain(39).size(), 0, "const "), 861},
    };
    for (const auto& c : weights) {
        MivraContext context(std::vector<std::string>{});
        DocPtr document = parseFromString(c.text, context).first;
        ModelDeclPtr model =
            document->findLastMemberOfType(NodeType::ModelDeclaration)->asModelDeclaration();
        ASSERT_TRUE(analyze(context, nullptr)) << c.name;
        ASSERT_TRUE(model->isConst()) << c.name;
        EXPECT_EQ(Analysis::modelTreeWeight(model), c.weight) << c.name;
    }

    // M0 ... M{n} and R weigh 16 * (1 + 2 + ... + (n + 1)) + 1: 1,412 models fit, 1,413 do not.
    // A model to evaluate that passes the budget by itself is left out alone, in either order.
    auto chain = [](int length, bool lastFirst) {
        return chainOfConstModels(length, lastFirst) + "R:\n    x is Int: M" +
               std::to_string(length) + ".v\n";
    };
    const std::string constModel = "const C:\n  k is Int: 1\n";
    const struct {
        const char* name;
        std::string text;
        const char* picked;
        size_t kept;
        const char* errors;
    } margins[] = {
        {"fits_first_first", chain(1412, false), "R", 1414, ""},
        {"fits_last_first", chain(1412, true), "R", 1414, ""},
        {"past_first_first", chain(1413, false), "R", 0, "30004@2827:7"},
        {"past_last_first", chain(1413, true), "R", 0, "30004@1:7"},
        {"model_past_after_a_const_model", constModel + doublingModels(22), "T22", 1,
         "30004@68:1"},
        {"model_past_before_a_const_model", doublingModels(22) + constModel, "T22", 1,
         "30004@66:1"},
    };
    for (const auto& c : margins) {
        MivraContext context(std::vector<std::string>{});
        DocPtr document = parseFromString(c.text, context).first;
        auto analysis = analyze(context, nullptr);
        ASSERT_TRUE(analysis) << c.name;
        std::vector<NodePtr> roots = analysis->findTopoNodesFor(
            document->findFirstMemberOfType(c.picked, NodeType::ModelDeclaration)
                ->asModelDeclaration());
        Analysis::keepWithinModelTreeBudget(roots, *analysis->getErrorReporter());
        EXPECT_EQ(roots.size(), c.kept) << c.name;
        EXPECT_EQ(errorsOf(context), c.errors) << c.name;
    }

    // Far past it, the whole load: one error, at the last model, and the bare root.
    for (bool lastFirst : {false, true}) {
        const char* name = lastFirst ? "last_first" : "first_first";
        MivraContext context(std::vector<std::string>{});
        const ObjectPtr root = loadQuickly(
            chainOfConstModels(20000, lastFirst) + "R:\n    x is Int: M20000.v\n", context, name);
        ASSERT_TRUE(root) << name;
        EXPECT_EQ(errorsOf(context), lastFirst ? "30004@1:7" : "30004@40001:7") << name;
        auto refused = context.getErrors()[0]->asCircularDependencyError();
        ASSERT_TRUE(refused) << name;
        EXPECT_EQ(refused->getCycleAsString(), "M20000") << name;
        EXPECT_TRUE(root->getDynamic("x").isUndefined()) << name;
    }
}

TEST(HostileLoad, FilesThatCannotBeReadThrowNamingTheirPath) {
    TempTree tree;
    tree.mkdir("loose/model.mivra");
    tree.mkdir("bundles/B/config.mivra");
    tree.write("bundles/B/m.mivra", "M:\n  x is Real: 1\n");
    const struct {
        const char* name;
        std::filesystem::path file;
        std::vector<std::string> bundles;
        std::filesystem::path named;
    } cases[] = {
        {"model_file_is_a_directory", tree.path("loose/model.mivra"), {},
         tree.path("loose/model.mivra")},
        {"config_is_a_directory", tree.path("bundles/B/m.mivra"), {},
         tree.path("bundles/B/config.mivra")},
        {"config_on_the_bundle_path_is_a_directory", tree.path("loose/other.mivra"),
         {tree.path("bundles").string()}, tree.path("bundles/B/config.mivra")},
    };
    tree.write("loose/other.mivra", "M:\n  x is Real: 1\n");
    for (const auto& c : cases) {
        MivraContext context(c.bundles);
        try {
            loadModelFromFile(c.file, std::nullopt, context);
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to open file \"" + c.named.string() + "\"")
                << c.name;
        }
    }
}

TEST(HostileLoad, ImportThatCannotBeExaminedIsReportedAsMissing) {
    TempTree tree;
    std::filesystem::create_symlink(tree.path("loop"), tree.path("loop"));
    const std::string text = "import \"" + tree.path("loop").string() + "/arm.urdf\" as Arm\n" +
                             "M:\n  x is Real: 1\n";
    MivraContext context(std::vector<std::string>{});
    ObjectPtr root;
    ASSERT_NO_THROW(root = loadModelFromString(text, std::nullopt, context));
    ASSERT_TRUE(root);
    EXPECT_EQ(errorsOf(context), "10023@1:8");
    EXPECT_EQ(context.getErrors()[0]->getSourceId(), "<no file>");
}
