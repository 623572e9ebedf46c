// A bundle reached under two spellings of its directory is one bundle: a relative
// MIVRA_BUNDLE_PATH and the absolute directory added for a loaded file must not make every
// model of the bundle a duplicate (20006).

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "TempTree.h"
#include "mivra/Core/Any.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraContextInternal.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"

namespace fs = std::filesystem;
using Mivra::Core::Any;
using Mivra::Core::Api::MivraContext;
using MivraTest::bundleConfigText;
using MivraTest::ScopedCwd;
using MivraTest::ScopedEnv;
using MivraTest::TempTree;

namespace {

// Joins the context's errors into one line for the failure messages, each as code@line:column in
// source, such as "20006@1:1 in Car.mivra; ". The result is empty when the context holds no
// errors.
std::string errorsText(const MivraContext& context) {
    std::string text;
    for (const auto& error : context.getErrors())
        text += std::to_string(error->getErrorCode()) + "@" + std::to_string(error->getLine()) +
                ":" + std::to_string(error->getColumn()) + " in " + error->getSourceId() + "; ";
    return text;
}

// Bundles Lib and App (depending on Lib) under root/bundles, and a link to that directory.
struct Bundles {
    TempTree tree;
    Bundles() {
        tree.write("bundles/Lib/config.mivra", bundleConfigText("Lib"));
        tree.write("bundles/Lib/parts/Engine.mivra", "Engine:\n    power is Real: 100.0\n");
        tree.write("bundles/App/config.mivra", bundleConfigText("App", {"Lib"}));
        // The engine is named by bundle, subdirectory and model, so loading Car needs Lib to be
        // found through the bundle list as well as App.
        tree.write("bundles/App/Car.mivra",
                   "Car:\n    engine is Lib.parts.Engine\n    speed is Int: 3\n");
        // The link gives every file a second path, "linked/App/Car.mivra" beside
        // "bundles/App/Car.mivra", which the last two cases of the table below mix.
        tree.symlinkDir("bundles", "linked");
    }
};

}  // namespace

TEST(BundleSpelling, RelativeBundlePathLoadsAModelWithoutDuplicates) {
    const struct {
        const char* name;
        const char* bundlePath;  // MIVRA_BUNDLE_PATH, relative to the root
        const char* file;        // the loaded file, relative to the root ("/" = absolute)
    } cases[] = {
        {"relative container", "bundles", "bundles/App/Car.mivra"},
        {"relative container, absolute file", "bundles", "/bundles/App/Car.mivra"},
        {"dot and trailing separator", "./bundles/", "bundles/App/Car.mivra"},
        {"through a parent step", "bundles/../bundles", "bundles/App/Car.mivra"},
        {"the bundles themselves", "bundles/App:bundles/Lib", "bundles/App/Car.mivra"},
        {"container listed twice", "bundles:./bundles", "bundles/App/Car.mivra"},
        {"through a symbolic link", "linked", "bundles/App/Car.mivra"},
        {"file through the link", "bundles", "linked/App/Car.mivra"},
    };
    // Each case gets its own tree, working directory, environment and context, so no entry of one
    // case can satisfy or spoil another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bundles b;
        // The relative paths of the case count from here, so this stands before the load. Declared
        // after b, it is also destroyed before the tree it points into.
        ScopedCwd cwd(b.tree.root());
        ScopedEnv env("MIVRA_BUNDLE_PATH", std::string(c.bundlePath));
        const std::string file = c.file;
        // The leading "/" is only a mark: it is cut off and the rest is placed under the tree's
        // root, so "/bundles/App/Car.mivra" becomes the absolute path of that file. Without the
        // mark the path stays relative.
        const fs::path path = file[0] == '/' ? b.tree.path(file.substr(1)) : fs::path(file);

        MivraContext context;
        auto car = Mivra::Core::Api::loadModelFromFile(path, std::nullopt, context);
        ASSERT_TRUE(car);
        EXPECT_FALSE(context.hasErrors()) << errorsText(context);
        EXPECT_EQ(car->getName(), "Car");
        EXPECT_EQ(car->getDynamic("speed"), Any(int64_t{3}));
        auto engine = car->getDynamic("engine");
        ASSERT_TRUE(engine.isObject());
        EXPECT_EQ(engine.asObject()->getDynamic("power"), Any(100.0));

        // Each bundle once, each model file once.
        std::map<std::string, int> bundles;
        // A bundle kept under two spellings would be counted as 2 here, and one not found would be
        // absent from the map; both fail the comparison.
        for (const auto& bundle : context.internal().resolvedBundles()) ++bundles[bundle.name];
        EXPECT_EQ(bundles, (std::map<std::string, int>{{"App", 1}, {"Lib", 1}}));
        // The two are Car.mivra and Engine.mivra; the config files are not among the documents.
        EXPECT_EQ(context.internal().documents().size(), 2u);

        // A second request on the context finds the same entries.
        ASSERT_TRUE(Mivra::Core::Api::loadModelFromFile(path, std::nullopt, context));
        EXPECT_FALSE(context.hasErrors()) << errorsText(context);
        EXPECT_EQ(context.internal().documents().size(), 2u);
    }
}

TEST(BundleSpelling, FilesOfARelativeBundleKeepTheSpellingOfTheList) {
    Bundles b;
    ScopedCwd cwd(b.tree.root());
    ScopedEnv env("MIVRA_BUNDLE_PATH", std::string("bundles"));
    MivraContext context;
    // The file is given by its absolute path while the list holds the relative "bundles", so the
    // two spellings meet in one load.
    ASSERT_TRUE(Mivra::Core::Api::loadModelFromFile(b.tree.path("bundles/App/Car.mivra"),
                                                    std::nullopt, context));
    // Paths compare by their text, without a look at the file system, so an entry kept under its
    // absolute path would not equal the relative one expected.
    std::set<fs::path> paths;
    for (const auto& entry : context.internal().documents()) paths.insert(entry->path);
    EXPECT_EQ(paths, (std::set<fs::path>{"bundles/App/Car.mivra", "bundles/Lib/parts/Engine.mivra"}));
}

TEST(BundleSpelling, BundlesOfEqualNamesInDifferentDirectoriesAreStillAllKept) {
    TempTree tree;
    tree.write("one/Lib/config.mivra", bundleConfigText("Lib"));
    tree.write("two/Lib/config.mivra", bundleConfigText("Lib"));
    // The list is passed directly, so this test sets no environment variable.
    Mivra::Core::Api::MivraContextInternal context(
        {tree.path("one").string(), tree.path("two").string()});
    // The text refers to no bundle, so both entries come from the listed directories alone;
    // merging bundles by name would leave 1.
    context.parseString("M:\n    x is Real: 1.0\n");
    EXPECT_EQ(context.resolvedBundles().size(), 2u);
}
