// The example bundles shipped in examples/bundles load without errors and give the values that
// their texts compute.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ContextErrors.h"
#include "TempTree.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"
#include "mivra/SyntaxTree.h"

using namespace Mivra::Core;
using namespace Mivra::Core::Api;
using MivraTest::errorLinesOf;

namespace {

// Loads the car example from disk and compares the resulting objects with the figures its text
// should give. The first test finds the bundles through an environment variable and checks the
// whole object tree; the second passes the directory explicitly and loads the file's models one by
// one by name. Both need the working directory or MIVRA_SOURCE_DIR to point at the source tree.
std::filesystem::path examples() {
    const char* source = std::getenv("MIVRA_SOURCE_DIR");
    // A null pointer must not reach the path constructor, so an unset variable falls back to the
    // current directory.
    return std::filesystem::path(source ? source : ".") / "examples" / "bundles";
}

ObjectPtr child(const ObjectPtr& owner, const std::string& key) { return owner->getDynamic(key).asObject(); }

}  // namespace

TEST(ExampleBundles, CarLoadsThroughTheBundlePathVariable) {
    // Has to be set before the context is made, since the context gets no directories as
    // arguments.
    MivraTest::ScopedEnv path("MIVRA_BUNDLE_PATH", examples().string());
    MivraContext context;
    ObjectPtr car = loadModelFromFile(examples() / "Garage" / "Car.mivra", std::nullopt, context);
    ASSERT_TRUE(car) << errorLinesOf(context);
    EXPECT_FALSE(context.hasErrors()) << errorLinesOf(context);

    EXPECT_EQ(car->getName(), "Car");
    EXPECT_EQ(car->get<std::string>("label"), "roadster");
    // `label` was assigned and `wheelCount` left as declared, so the pair covers both states of
    // the flag.
    EXPECT_FALSE(car->isDefault("label"));
    EXPECT_EQ(car->get<long long>("wheelCount"), 4);
    EXPECT_TRUE(car->isDefault("wheelCount"));
    EXPECT_DOUBLE_EQ(car->get<double>("weight"), (1000.0 + 300.0) * 9.81);
    EXPECT_DOUBLE_EQ(car->get<double>("powerToWeight"), 100.0);
    EXPECT_EQ(car->get<long long>("topGear"), 5);
    // Reads as Undefined because the car has no such member, although 9.81 enters its weight.
    EXPECT_TRUE(car->getDynamic("gravity").isUndefined());

    ObjectPtr engine = child(car, "engine");
    EXPECT_EQ(engine->getName(), "Car.engine");
    EXPECT_EQ(engine->getOwner(), car);
    EXPECT_EQ(engine->get<long long>("cylinders"), 6);
    // Written as the steps of the calculation, 0.003 in all; the comparison allows for rounding in
    // the last digits.
    EXPECT_DOUBLE_EQ(engine->get<double>("displacement"), 0.5 * 6 * 0.001);
    EXPECT_DOUBLE_EQ(engine->get<double>("power"), 100000.0);

    ObjectPtr front = child(car, "front");
    ObjectPtr rear = child(car, "rear");
    EXPECT_DOUBLE_EQ(rear->get<double>("radius"), 0.3 + 0.05);
    // Held in a variable because the reference taken next may point into it.
    const Any wheelsValue = car->getDynamic("wheels");
    const auto& wheels = wheelsValue.asArray();
    ASSERT_EQ(wheels.size(), 2u);
    // The array must hold the car's own wheel objects, so pointers are compared.
    EXPECT_EQ(wheels[0].asObject(), front);
    EXPECT_EQ(wheels[1].asObject(), rear);

    ObjectPtr trailer = child(car, "trailer");
    EXPECT_EQ(trailer->getName(), "Car.trailer");
    EXPECT_EQ(trailer->get<long long>("wheelCount"), 2);
    // The object is named by its path, while its type keeps the name of the model.
    EXPECT_EQ(trailer->getType()->getName(), "Trailer");
}

TEST(ExampleBundles, EveryModelOfTheCarFileLoadsByName) {
    for (const char* name : {"Trailer", "Car"}) {
        // A new context for each model, so that errors of one load cannot show up in the next.
        MivraContext context({examples().string()});
        ObjectPtr root = loadModelFromFile(examples() / "Garage" / "Car.mivra", std::string(name), context);
        ASSERT_TRUE(root) << name << " " << errorLinesOf(context);
        EXPECT_FALSE(context.hasErrors()) << name << " " << errorLinesOf(context);
        EXPECT_EQ(root->getName(), name);
    }
}
