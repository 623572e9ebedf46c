// Loads whose cost must stay in proportion to their text, and bundle directories holding
// entries that are no model files to read: the load goes on and says what it passed over.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TempTree.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"

using namespace Mivra::Core;
using namespace Mivra::Core::Api;
using MivraTest::LogCapture;
using MivraTest::TempTree;

TEST(HostileLoad, ManyModelsOfOneNameEachReportedOnce) {
    for (const size_t count : {size_t{10000}, size_t{100000}}) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += "M:\n    x is Int: 1\n";
        MivraContext context(std::vector<std::string>{});
        ObjectPtr root = loadModelFromString(text, std::nullopt, context);
        // The first model reports the second; every later one reports the first again, whose
        // valid flag the check does not consult. The last model stays valid and is loaded.
        const auto& errors = context.getErrors();
        ASSERT_EQ(errors.size(), count - 1) << count;
        EXPECT_EQ(errors.front()->getLine(), 3u);
        size_t atFirst = 0;
        for (const auto& error : errors) {
            EXPECT_EQ(error->getErrorCode(), 20006u);
            atFirst += error->getLine() == 1 && error->getColumn() == 1;
        }
        EXPECT_EQ(atFirst, count - 2) << count;
        ASSERT_TRUE(root);
        EXPECT_EQ(root->getDynamic("x").asInt(), 1);
    }
}

TEST(HostileLoad, FifoAndSymlinkLoopInABundleAreSkippedAndNamed) {
    TempTree tree;
    tree.write("bundles/B/config.mivra", "config is BundleConfig:\n    name: \"B\"\n");
    const auto model = tree.write("bundles/B/m.mivra", "M:\n    x is Real: 1.5\n");
    // Opening the FIFO would block the load until a writer comes; reading the loop's status
    // fails.
    const auto pipe = tree.fifo("bundles/B/Pipe.mivra");
    const auto loop = tree.symlink("l.txt", "bundles/B/l.txt");

    LogCapture cap;
    MivraContext context({tree.path("bundles").string()});
    ObjectPtr root = loadModelFromFile(model, std::nullopt, context);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getDynamic("x").asReal(), 1.5);
    EXPECT_FALSE(context.hasErrors());
    for (const auto& named : {pipe, loop}) {
        size_t warnings = 0;
        for (const auto& line : cap.lines())
            warnings += line.level == spdlog::level::warn &&
                        line.message.find(named.string()) != std::string::npos;
        EXPECT_GE(warnings, 1u) << named;
    }
}
