// End to end: bundles written to temporary directories, loaded through the API functions.

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempTree.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/Object.h"
#include "mivra/SyntaxTree.h"

using namespace Mivra;
using namespace Mivra::Core;
using namespace Mivra::Core::Api;
using MivraTest::bundleConfigText;
using MivraTest::TempTree;

namespace {

std::string errorsText(const MivraContext& context) {
    std::string text;
    for (const auto& error : context.getErrors()) {
        text += std::to_string(error->getErrorCode()) + "@" + std::to_string(error->getLine()) + ":" +
                std::to_string(error->getColumn()) + " " + error->getSourceId() + "\n";
    }
    return text;
}

struct LibAndApp {
    TempTree tree;
    LibAndApp() {
        tree.write("Lib/config.mivra", bundleConfigText("Lib"));
        tree.write("Lib/parts/Engine.mivra", "Engine:\n    power is Real: 100.0\n");
        tree.write("App/config.mivra", bundleConfigText("App", {"Lib"}));
        tree.write("App/Car.mivra",
                   "Car:\n    engine is Lib.parts.Engine\n    speed is Int: 3\n");
    }
};

}  // namespace

TEST(LoadModel, ModelFromDependencyBundle) {
    LibAndApp bundles;
    MivraContext context({bundles.tree.root().string()});
    ObjectPtr car = loadModelFromFile(bundles.tree.path("App/Car.mivra"), std::nullopt, context);

    ASSERT_TRUE(car) << errorsText(context);
    EXPECT_FALSE(context.hasErrors()) << errorsText(context);
    EXPECT_EQ(car->getName(), "Car");
    EXPECT_EQ(car->getTypeList(), std::vector<std::string>{"Mivra::Core::Object"});
    EXPECT_EQ(car->get<long long>("speed"), 3);
    EXPECT_TRUE(car->isDefault("speed"));
    EXPECT_FALSE(car->getOwner());

    Any engineValue = car->getDynamic("engine");
    ASSERT_TRUE(engineValue.isObject());
    ObjectPtr engine = engineValue.asObject();
    EXPECT_EQ(engine->getName(), "Car.engine");
    EXPECT_EQ(engine->getOwner(), car);
    EXPECT_DOUBLE_EQ(engine->get<double>("power"), 100.0);
    EXPECT_TRUE(engine->isDefault("power"));
    ASSERT_TRUE(engine->getType());
    EXPECT_EQ(engine->getType()->getName(), "Engine");
}
