// End to end: bundles written to temporary directories, loaded through the API functions.

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ContextErrors.h"
#include "TempTree.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/Object.h"
#include "mivra/SyntaxTree.h"
#include "mivra/Parser.h"
#include "mivra/Analysis/AnalysisContext.h"
#include "mivra/SymbolTreeNode.h"

using namespace Mivra;
using namespace Mivra::Core;
using namespace Mivra::Core::Api;
using MivraTest::errorLinesOf;
using MivraTest::bundleConfigText;
using MivraTest::TempTree;

namespace {

// Two bundles side by side under one temporary root: App lists Lib as its dependency, and Car in
// App refers to Engine in Lib's `parts` directory. Tests build their own instance, so files a test
// adds to `tree` are not seen by the others. Extra files have to be written before the load that
// should find them.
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
    // The context gets the directory that holds both bundles, not the bundles themselves. The load
    // names just Car.mivra, and Lib is found through this search directory.
    MivraContext context({bundles.tree.root().string()});
    ObjectPtr car = loadModelFromFile(bundles.tree.path("App/Car.mivra"), std::nullopt, context);

    ASSERT_TRUE(car) << errorLinesOf(context);
    EXPECT_FALSE(context.hasErrors()) << errorLinesOf(context);
    EXPECT_EQ(car->getName(), "Car");
    // No factory is registered here, so the root is a plain object and its type list holds the
    // base class alone.
    EXPECT_EQ(car->getTypeList(), std::vector<std::string>{"Mivra::Core::Object"});
    EXPECT_EQ(car->get<long long>("speed"), 3);
    // The value comes from the model text and nobody has set it since, so it still counts as the
    // default.
    EXPECT_TRUE(car->isDefault("speed"));
    EXPECT_FALSE(car->getOwner());

    Any engineValue = car->getDynamic("engine");
    ASSERT_TRUE(engineValue.isObject());
    ObjectPtr engine = engineValue.asObject();
    // A nested object is named by its path from the root, while its type keeps the bare model
    // name: "Car.engine" is of type "Engine".
    EXPECT_EQ(engine->getName(), "Car.engine");
    // The owner link runs from child to parent. The root, having no parent, returned an empty
    // owner above.
    EXPECT_EQ(engine->getOwner(), car);
    EXPECT_DOUBLE_EQ(engine->get<double>("power"), 100.0);
    EXPECT_TRUE(engine->isDefault("power"));
    ASSERT_TRUE(engine->getType());
    EXPECT_EQ(engine->getType()->getName(), "Engine");
}

TEST(LoadModel, DocumentVariableOfAnotherNamespaceIsEvaluatedInItsOwnDocument) {
    LibAndApp bundles;
    // Worked through: h is 2, g is 2 * 2 = 4, zero is 2 - 2 = 0, and bad divides 2 by 0. The name
    // h exists in this file alone, so g can be computed for App only if its expression is resolved
    // here.
    bundles.tree.write("Lib/consts.mivra",
                       "h is Real: 2.0\ng is Real: h * 2\nzero is Real: h - h\nbad is Real: h / zero\n");
    bundles.tree.write("App/Uses.mivra",
                       "Uses:\n    v is Real: Lib.g + 1\n    w is Real: Lib.bad\n");
    MivraContext context({bundles.tree.root().string()});
    ObjectPtr root = loadModelFromFile(bundles.tree.path("App/Uses.mivra"), std::nullopt, context);
    ASSERT_TRUE(root) << errorLinesOf(context);
    // Lib.g + 1 is 4 + 1 = 5.
    EXPECT_EQ(root->getDynamic("v"), Any(5.0));
    // A failed evaluation leaves just that member undefined. The root is still returned, and v
    // keeps its value.
    EXPECT_TRUE(root->getDynamic("w").isUndefined());
    // The failure inside the variable's value is placed in the variable's file.
    EXPECT_EQ(errorLinesOf(context), "30001@4:18 " + bundles.tree.path("Lib/consts.mivra").string() + "\n");
}

// ---------------------------------------------------------------------------------------------
// Picking the model

TEST(LoadModel, PickingByName) {
    // A is declared twice with different values, so v tells which declaration was picked: 1 for
    // the first A, 3 for the second.
    const std::string text =
        "A:\n  v is Int: 1\nB:\n  v is Int: 2\nA:\n  v is Int: 3\nC:\n  v is Int: 4\n";
    const struct {
        const char* name;
        // Without a name the last model of the text is taken, here C; with a name the first match
        // wins.
        std::optional<std::string> modelname;
        const char* rootName;
        int64_t v;
    } cases[] = {
        {"last_model_without_name", std::nullopt, "C", 4},
        {"named_model", std::string("B"), "B", 2},
        {"first_of_a_name_declared_twice", std::string("A"), "A", 1},
    };
    for (const auto& c : cases) {
        MivraContext context(std::vector<std::string>{});
        ObjectPtr root = loadModelFromString(text, c.modelname, context);
        ASSERT_TRUE(root) << c.name << " " << errorLinesOf(context);
        EXPECT_EQ(root->getName(), c.rootName) << c.name;
        EXPECT_EQ(root->getDynamic("v"), Any(c.v)) << c.name;
    }
}

TEST(LoadModel, UnknownModelNameIsReportedAndGivesNothing) {
    // The second text holds a document variable but no model, so even a request without a name
    // finds nothing to pick.
    const struct {
        const char* name;
        const char* text;
        std::optional<std::string> modelname;
        // The two blanks before "in" are part of the expected message.
        const char* log;
    } cases[] = {
        {"unknown_name", "A:\n  v is Int: 1\n", std::string("Z"),
         "No model declaration could be found for model named \"Z\"  in <no file>"},
        {"no_model_at_all", "v is Int: 1\n", std::nullopt,
         "No model declaration could be found  in <no file>"},
    };
    for (const auto& c : cases) {
        MivraTest::LogCapture log;
        MivraContext context(std::vector<std::string>{});
        ObjectPtr root = loadModelFromString(c.text, c.modelname, context);
        EXPECT_FALSE(root) << c.name;
        // The size must be asserted, not merely expected, because front() on an empty list is
        // undefined behaviour.
        ASSERT_EQ(context.getErrors().size(), 1u) << c.name << " " << errorLinesOf(context);
        auto error = context.getErrors().front();
        EXPECT_EQ(error->getErrorCode(), 30008u) << c.name;
        EXPECT_EQ(error->getLine(), 1u) << c.name;
        EXPECT_EQ(error->getColumn(), 1u) << c.name;
        EXPECT_EQ(error->getSourceId(), "<no file>") << c.name;
        ASSERT_TRUE(error->asModelDeclarationNotFound()) << c.name;
        // When no name was asked for, the error carries an empty model name.
        EXPECT_EQ(error->asModelDeclarationNotFound()->getModelName(), c.modelname.value_or(""))
            << c.name;
        EXPECT_EQ(log.count(spdlog::level::err, c.log), 1u) << c.name;
    }
}

TEST(LoadModel, OnlyTheLoadedFilesModelsArePicked) {
    LibAndApp bundles;
    // This file sits in the same bundle as Car.mivra. Car is thus known to the bundle, yet the
    // request for it must fail because the loaded file does not declare it.
    bundles.tree.write("App/Empty.mivra", "speed is Int: 3\n");
    MivraContext context({bundles.tree.root().string()});
    const auto file = bundles.tree.path("App/Empty.mivra");
    EXPECT_FALSE(loadModelFromFile(file, std::string("Car"), context));
    ASSERT_EQ(context.getErrors().size(), 1u) << errorLinesOf(context);
    EXPECT_EQ(context.getErrors().front()->getErrorCode(), 30008u);
    // The error is placed in the file that was asked for, not in the one that declares Car.
    EXPECT_EQ(context.getErrors().front()->getSourceId(), file.string());
}

TEST(LoadModel, MissingFileGivesNothingAndReports30009) {
    TempTree tree;
    MivraContext context(std::vector<std::string>{});
    EXPECT_FALSE(loadModelFromFile(tree.path("nowhere/Car.mivra"), std::nullopt, context));
    auto [document, documents] = parseFromFile(tree.path("nowhere/Car.mivra"), context);
    EXPECT_FALSE(document);
    EXPECT_TRUE(documents.empty());
    // The load and the parse each add their own error to the shared context, and equal errors are
    // not merged, hence the same line twice. With no text to point into, the position is 0:0.
    EXPECT_EQ(errorLinesOf(context), "30009@0:0 " + tree.path("nowhere/Car.mivra").string() + "\n" +
                                       "30009@0:0 " + tree.path("nowhere/Car.mivra").string() + "\n");
}

// ---------------------------------------------------------------------------------------------
// Factories and initialisation

namespace {

// A stand-in for a generated model class: counts its initialisations.
class Recorded : public Object {
public:
    // The class name is appended after those of the base, so the last entry of getTypeList() tells
    // which factory made the object.
    explicit Recorded(std::string cls) { appendTypeName(std::move(cls)); }
    void onInit() override { ++initialisations; }
    int initialisations = 0;
};

// Factories belong to one context, so this must be called on each new context before loading. The
// lambda captures the key by value because it runs later, during the load, when the caller's
// string may be gone.
void registerRecorded(MivraContext& context, const std::string& key) {
    context.internal().evaluatorContext()->registerFactory(
        key.c_str(), [key] { return std::make_shared<Recorded>(key); });
}

}  // namespace

TEST(LoadModel, InstancesComeFromFactoriesUnderNamespaceAndNameThenBases) {
    LibAndApp bundles;
    bundles.tree.write("Lib/parts/Vehicle.mivra", "Vehicle:\n  wheels is Int: 4\n");
    bundles.tree.write("App/Truck.mivra",
                       "Truck is Lib.parts.Vehicle:\n  engine is Lib.parts.Engine\n");
    // Keys are the namespace and model name joined by "::", as in "Lib::parts::Vehicle". With both
    // Truck and Vehicle registered, the model's own key wins; with Vehicle alone, Truck falls back
    // to its base. A bare "Truck" matches nothing and gives a plain object.
    const struct {
        const char* name;
        std::vector<std::string> registered;
        std::string rootClass;    // empty: plain object
        std::string engineClass;  // empty: plain object
    } cases[] = {
        {"nothing_registered", {}, "", ""},
        {"own_name", {"App::Truck", "Lib::parts::Vehicle"}, "App::Truck", ""},
        {"base_name", {"Lib::parts::Vehicle", "Lib::parts::Engine"}, "Lib::parts::Vehicle",
         "Lib::parts::Engine"},
        {"bare_name_is_not_a_key", {"Truck", "Engine"}, "", ""},
    };
    for (const auto& c : cases) {
        // A fresh context per case keeps the factories of one row from answering in the next.
        MivraContext context({bundles.tree.root().string()});
        for (const auto& key : c.registered) registerRecorded(context, key);
        ObjectPtr truck = loadModelFromFile(bundles.tree.path("App/Truck.mivra"), std::nullopt, context);
        ASSERT_TRUE(truck) << c.name << " " << errorLinesOf(context);
        EXPECT_FALSE(context.hasErrors()) << c.name << " " << errorLinesOf(context);
        ObjectPtr engine = truck->getDynamic("engine").asObject();
        EXPECT_EQ(truck->getTypeList().back(), c.rootClass.empty() ? "Mivra::Core::Object" : c.rootClass)
            << c.name;
        EXPECT_EQ(engine->getTypeList().back(),
                  c.engineClass.empty() ? "Mivra::Core::Object" : c.engineClass)
            << c.name;
        // The factory decides the C++ class only. The model type, the object names and the
        // inherited value of wheels stay the same in each row.
        EXPECT_EQ(truck->getType()->getName(), "Truck") << c.name;
        EXPECT_EQ(truck->getName(), "Truck") << c.name;
        EXPECT_EQ(engine->getName(), "Truck.engine") << c.name;
        EXPECT_EQ(truck->getDynamic("wheels"), Any(int64_t{4})) << c.name;
    }
}

TEST(LoadModel, InitialisationOnlyWhileTheContextHasNoError) {
    LibAndApp bundles;
    MivraContext context({bundles.tree.root().string()});
    registerRecorded(context, "App::Car");
    registerRecorded(context, "Lib::parts::Engine");
    // The cast gives null if the object did not come from the registered factory, so the assertion
    // below checks both the load and the class.
    auto car = std::dynamic_pointer_cast<Recorded>(
        loadModelFromFile(bundles.tree.path("App/Car.mivra"), std::nullopt, context));
    ASSERT_TRUE(car) << errorLinesOf(context);
    EXPECT_EQ(car->initialisations, 1);
    EXPECT_EQ(std::dynamic_pointer_cast<Recorded>(car->getDynamic("engine").asObject())->initialisations, 1);

    // An error of an earlier request stays in the context and suppresses every later one.
    EXPECT_FALSE(loadModelFromFile(bundles.tree.path("App/Car.mivra"), std::string("Z"), context));
    auto again = std::dynamic_pointer_cast<Recorded>(
        loadModelFromFile(bundles.tree.path("App/Car.mivra"), std::nullopt, context));
    ASSERT_TRUE(again);
    // Loading the same file again builds a new object instead of handing out the earlier one.
    EXPECT_NE(again, car);
    // Only onInit is held back; the members are still evaluated, as the speed below shows.
    EXPECT_EQ(again->initialisations, 0);
    EXPECT_EQ(again->getDynamic("speed"), Any(int64_t{3}));
}

TEST(LoadModel, SyntaxErrorInAnUnrelatedDependencyFileSuppressesInitialisation) {
    LibAndApp bundles;
    // The type after "is" is missing, which is a syntax error. Car never refers to this model, but
    // the files of a dependency bundle are parsed with it, so the error still reaches the context.
    bundles.tree.write("Lib/Broken.mivra", "Broken:\n  x is\n");
    MivraContext context({bundles.tree.root().string()});
    registerRecorded(context, "App::Car");
    auto car = std::dynamic_pointer_cast<Recorded>(
        loadModelFromFile(bundles.tree.path("App/Car.mivra"), std::nullopt, context));
    ASSERT_TRUE(car);
    EXPECT_TRUE(context.hasErrors());
    EXPECT_EQ(car->initialisations, 0);
    EXPECT_EQ(car->getDynamic("speed"), Any(int64_t{3}));
}

// ---------------------------------------------------------------------------------------------
// The other entry points

TEST(LoadModel, FromDocumentAndFromParsedText) {
    MivraContext context(std::vector<std::string>{});
    auto [document, documents] = parseFromString("A:\n  v is Int: 1\nB:\n  w is Int: 2\n", context);
    ASSERT_TRUE(document);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents.front(), document);

    // The name is needed to reach A; without it the last model, B, would be loaded.
    ObjectPtr a = analyzeAndEvaluate(context, document, std::string("A"));
    ASSERT_TRUE(a) << errorLinesOf(context);
    EXPECT_EQ(a->getDynamic("v"), Any(int64_t{1}));

    // This document is parsed with a separate reporter and is not yet known to the context.
    // loadModelFromDocument takes it in, whereas analyzeAndEvaluate requires a document the
    // context already holds.
    auto reporter = std::make_shared<ErrorReporter>();
    DocPtr handed = Parser::parseDocument("M:\n  x is Real: 2.5\n", "handed", reporter);
    ObjectPtr m = loadModelFromDocument(handed, std::nullopt, context);
    ASSERT_TRUE(m) << errorLinesOf(context);
    EXPECT_EQ(m->getName(), "M");
    EXPECT_EQ(m->getDynamic("x"), Any(2.5));
    EXPECT_FALSE(context.hasErrors()) << errorLinesOf(context);
}

TEST(LoadModel, DocumentOutsideTheContextIsRejected) {
    MivraTest::LogCapture log;
    MivraContext context(std::vector<std::string>{});
    auto reporter = std::make_shared<ErrorReporter>();
    DocPtr foreign = Parser::parseDocument("M:\n  x is Real: 2.5\n", "foreign", reporter);
    // The document itself parses well; it is refused because it was never added to this context's
    // store. The caller gets a null object and the reason goes to the log.
    EXPECT_FALSE(analyzeAndEvaluate(context, foreign, std::nullopt));
    EXPECT_EQ(log.count(spdlog::level::err, "Document foreign is not part of the context"), 1u);
}

TEST(LoadModel, AnalyzeWithoutModelRunsOnlyTheBindingPasses) {
    MivraContext context(std::vector<std::string>{});
    auto [document, documents] = parseFromString("A:\n  v is Int: 1\n", context);
    // A null model is a valid request: names are bound, but no symbol tree is built because there
    // is no root model to build it from.
    auto analysis = analyze(context, nullptr);
    ASSERT_TRUE(analysis);
    EXPECT_FALSE(analysis->getSymbolTree());
    // The returned analysis is the one the context keeps, not a separate copy.
    EXPECT_EQ(analysis, context.internal().analysisContext());

    // The first member of the document is model A, and naming a model is what makes the symbol
    // tree appear.
    auto withModel = analyze(context, document->getMembers().front()->asModelDeclaration());
    ASSERT_TRUE(withModel);
    EXPECT_TRUE(withModel->getSymbolTree());
}

namespace {

// The smallest plugin that can be registered. Its parse gives no document, so it serves to test
// registration, not loading.
class NullPlugin : public Plugin {
public:
    explicit NullPlugin(std::string extension) : extension_(std::move(extension)) {}
    DocPtr parse(const std::string&, std::shared_ptr<Import>, ErrorReporter&) override { return nullptr; }
    std::vector<std::string> extensions() override { return {extension_}; }
    void setPrecision(int) override {}
    bool keyShouldBeSource() override { return true; }

private:
    std::string extension_;
};

}  // namespace

TEST(LoadModel, PluginsAreRegisteredWithTheContext) {
    MivraContext context(std::vector<std::string>{});
    EXPECT_TRUE(getRegisteredPlugins(context).empty());
    auto plugin = std::make_shared<NullPlugin>(".urdf");
    registerPlugin(plugin, context);
    auto plugins = getRegisteredPlugins(context);
    ASSERT_EQ(plugins.size(), 1u);
    // The context hands back the very instance that was registered.
    EXPECT_EQ(plugins.front(), plugin);
}

TEST(LoadModel, EntryWithoutDocumentEndsTheAnalysis) {
    MivraTest::LogCapture log;
    MivraContext context(std::vector<std::string>{});
    // One good document goes in first, so the store has a usable entry before the empty one is
    // offered.
    auto [document, documents] = parseFromString("A:\n  v is Int: 1\n", context);
    // The API keeps an empty document out of the store...
    EXPECT_FALSE(loadModelFromDocument(nullptr, std::nullopt, context));
    EXPECT_EQ(context.internal().documents().size(), 1u);
    EXPECT_TRUE(analyze(context, nullptr));
    // ...but a store that holds such an entry is reported as corrupt.
    context.internal().parseBundlesWithDocument(nullptr);
    EXPECT_FALSE(analyze(context, nullptr));
    // Every parse request parses the store again: the text's current document is the entry's.
    DocPtr current = context.internal().documents().front()->document;
    // The current document has to be fetched anew: one the store no longer holds would be turned
    // away as foreign before the corrupt entry was noticed.
    EXPECT_FALSE(analyzeAndEvaluate(context, current, std::nullopt));
    // One message comes from analyze and one from analyzeAndEvaluate.
    EXPECT_EQ(log.count(spdlog::level::err, "Corrupt mivra context"), 2u);
}
