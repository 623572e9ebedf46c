// A model that computes with Math values, loaded through the API: with Math registered on the
// context's evaluator context its values are typed Math objects and its operators evaluate.

#include "MathTest.h"


#include "TempTree.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"

namespace {

using namespace MathTest;
using Mivra::Core::Api::MivraContext;

struct Bundles {
    MivraTest::TempTree tree;
    Bundles() {
        tree.write("Math/config.mivra", MivraTest::bundleConfigText("Math"));
        tree.write("Math/Vec3.mivra",
                   "operator *(a: Vec3, b: Vec3) -> Real\n"
                   "operator +(a: Vec3, b: Vec3) -> Vec3\n"
                   "\n"
                   "Vec3:\n"
                   "    static fn X_AXIS() -> Vec3\n"
                   "    x is Real: 0\n"
                   "    y is Real: 0\n"
                   "    z is Real: 0\n");
        tree.write("App/config.mivra", MivraTest::bundleConfigText("App", {"Math"}));
        tree.write("App/Main.mivra",
                   "Main:\n"
                   "    a is Math.Vec3\n"
                   "    a.x: 1\n"
                   "    a.y: 2\n"
                   "    a.z: 3\n"
                   "    b is Math.Vec3\n"
                   "    b.x: 4\n"
                   "    b.y: 5\n"
                   "    b.z: 6\n"
                   "    product is Real: a * b\n"
                   "    sum is Math.Vec3: a + b\n");
    }
};

std::string errorCodes(const MivraContext& context) {
    std::string text;
    for (const auto& error : context.getErrors()) text += std::to_string(error->getErrorCode()) + " ";
    return text;
}

TEST(EndToEnd, RegisteredMathEvaluatesTheOverloads) {
    Bundles bundles;
    MivraContext context({bundles.tree.root().string()});
    Math_register_factories(context.internal().evaluatorContext().get());
    const ObjectPtr root = Mivra::Core::Api::loadModelFromFile(bundles.tree.path("App/Main.mivra"), std::nullopt, context);
    ASSERT_TRUE(root);
    EXPECT_EQ(errorCodes(context), "");
    const Any product = root->getDynamic("product");
    ASSERT_TRUE(product.isReal()) << product.typeAsString();
    EXPECT_EQ(product.asReal(), 32.0);
    const Any sum = root->getDynamic("sum");
    ASSERT_TRUE(sum.isObject());
    EXPECT_EQ(sum.asObject()->getTypeList().back(), "Mivra::Math::Vec3");
    EXPECT_TRUE(matches(sum, {5, 7, 9}));
    EXPECT_EQ(root->getDynamic("a").asObject()->getTypeList().back(), "Mivra::Math::Vec3");
}

TEST(EndToEnd, WithoutTheRegistrationTheOverloadsFail) {
    Bundles bundles;
    MivraContext context({bundles.tree.root().string()});
    const ObjectPtr root = Mivra::Core::Api::loadModelFromFile(bundles.tree.path("App/Main.mivra"), std::nullopt, context);
    ASSERT_TRUE(root);
    EXPECT_EQ(errorCodes(context), "30006 30006 ");
    EXPECT_EQ(root->getDynamic("a").asObject()->getTypeList(), std::vector<std::string>{"Mivra::Core::Object"});
}

TEST(EndToEnd, DocumentVariablesOfObjectsReadOverAndOverEndInTheBudget) {
    // Objects are evaluated at every read: forty levels each reading the one before twice would
    // make 2^40 of them.
    Bundles bundles;
    std::string text = "v0 is Math.Vec3: Math.Vec3.X_AXIS()\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string previous = "v" + std::to_string(i - 1);
        text += "v" + std::to_string(i) + " is Math.Vec3: " + previous + " + " + previous + "\n";
    }
    text += "Doubling:\n    x is Math.Vec3: v40\n";
    bundles.tree.write("App/Doubling.mivra", text);
    MivraContext context({bundles.tree.root().string()});
    Math_register_factories(context.internal().evaluatorContext().get());
    // What ends the load is the evaluation budget, a count: the 30004 below says it did. No
    // clock bounds it here, as a sanitizer build takes ten times as long (ctest's timeout still
    // catches a real hang).
    const ObjectPtr root = Mivra::Core::Api::loadModelFromFile(bundles.tree.path("App/Doubling.mivra"), std::nullopt, context);
    ASSERT_TRUE(root);
    ASSERT_EQ(errorCodes(context), "30004 ");
    const auto refused = context.getErrors()[0]->asCircularDependencyError();
    ASSERT_TRUE(refused);
    // Refused at the variable read most, before the evaluation has made much more.
    EXPECT_EQ(refused->getCycleAsString(), "v0");
    EXPECT_EQ(refused->getLine(), 1u);
    EXPECT_EQ(refused->getColumn(), 1u);
    EXPECT_TRUE(root->getDynamic("x").isUndefined());
}

}  // namespace
