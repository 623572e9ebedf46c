// Loads whose cost must stay in proportion to their text, and bundle directories holding
// entries that are no model files to read: the load goes on and says what it passed over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TempTree.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"
#include "mivra/Error.h"

using namespace Mivra::Core;
using namespace Mivra::Core::Api;
using MivraTest::LogCapture;
using MivraTest::TempTree;

TEST(HostileLoad, ManyModelsOfOneNameEachReportedOnce) {
    for (const size_t count : {size_t{1000}, size_t{10000}, size_t{100000}}) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += "M:\n    x is Int: 1\n";
        MivraContext context(std::vector<std::string>{});
        ObjectPtr root = loadModelFromString(text, std::nullopt, context);
        // The first model reports the second; every later one reports the first again, whose
        // valid flag the check does not consult. The last model stays valid and is loaded.
        // Past the document's error cap one 30004, at the first error not listed, ends the list.
        const auto& errors = context.getErrors();
        const size_t listed = std::min(count - 1, Mivra::kDocumentErrorCap);
        ASSERT_EQ(errors.size(), listed + (count - 1 > listed)) << count;
        EXPECT_EQ(errors.front()->getLine(), 3u);
        size_t atFirst = 0;
        for (size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i]->getErrorCode(), i < listed ? 20006u : 30004u);
            atFirst += errors[i]->getLine() == 1 && errors[i]->getColumn() == 1;
        }
        EXPECT_EQ(atFirst, errors.size() - 1) << count;
        ASSERT_TRUE(root);
        EXPECT_EQ(root->getDynamic("x").asInt(), 1);
    }
}

TEST(HostileLoad, FifoAndSymlinkLoopInABundleAreSkippedAndNamedOncePerLoad) {
    TempTree tree;
    tree.write("bundles/B/config.mivra", "config is BundleConfig:\n    name: \"B\"\n");
    const auto model = tree.write("bundles/B/m.mivra", "M:\n    x is Real: 1.5\n");
    // Opening the FIFO would block the load until a writer comes; reading the loop's status
    // fails.
    const auto pipe = tree.fifo("bundles/B/Pipe.mivra");
    const auto loop = tree.symlink("l.mivra", "bundles/B/l.mivra");

    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "from the file" : "from a string");
        LogCapture cap;
        MivraContext context({tree.path("bundles").string()});
        ObjectPtr root = fromFile ? loadModelFromFile(model, std::nullopt, context)
                                  : loadModelFromString("R:\n    m is B.M\n", std::nullopt, context);
        ASSERT_TRUE(root);
        EXPECT_EQ((fromFile ? root : root->getDynamic("m").asObject())->getDynamic("x").asReal(),
                  1.5);
        EXPECT_FALSE(context.hasErrors());
        for (const auto& named : {pipe, loop}) {
            size_t warnings = 0;
            for (const auto& line : cap.lines())
                warnings += line.level == spdlog::level::warn &&
                            line.message.find(named.string()) != std::string::npos;
            EXPECT_EQ(warnings, 1u) << named;
        }
    }
}

namespace {

std::string randomBytes(size_t size) {
    std::string text(size, '\0');
    uint32_t seed = 12345;
    for (char& byte : text) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return text;
}

// The errors of `source`, and whether the last of them is the 30004 of a text cut short.
size_t errorsOfSource(const MivraContext& context, const std::string& source, bool& cut) {
    size_t count = 0;
    cut = false;
    for (const auto& error : context.getErrors()) {
        if (error->getSourceId() != source) continue;
        ++count;
        cut = error->getErrorCode() == 30004u;
    }
    return count;
}

}  // namespace

TEST(HostileLoad, JunkTextEndsAfterTheErrorCap) {
    // Every other NUL byte, and most random bytes, would be an error of its own.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"16 MB of NUL bytes", std::string(16000000, '\0')},
        {"16 MB of random bytes", randomBytes(16000000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MivraContext context(std::vector<std::string>{});
        loadModelFromString(c.text, std::nullopt, context);
        // The cap's errors and its 30004 come first; after them only the analysis' errors of
        // whatever was read (random bytes may hold a model's name in column 1) and the 30008
        // of a text without the model asked for.
        const auto& errors = context.getErrors();
        ASSERT_GT(errors.size(), Mivra::kDocumentErrorCap);
        EXPECT_EQ(errors[Mivra::kDocumentErrorCap]->getErrorCode(), 30004u);
        for (size_t i = Mivra::kDocumentErrorCap + 1; i < errors.size(); ++i)
            EXPECT_GE(errors[i]->getErrorCode(), 20000u) << i;
    }
    MivraContext context(std::vector<std::string>{});
    EXPECT_FALSE(loadModelFromString(std::string(16000000, '\0'), std::nullopt, context));
    ASSERT_EQ(context.getErrors().size(), Mivra::kDocumentErrorCap + 2);
    EXPECT_EQ(context.getErrors().back()->getErrorCode(), 30008u);
}

TEST(HostileLoad, JunkFileInABundleEndsAfterTheErrorCap) {
    TempTree tree;
    tree.write("bundles/B/config.mivra", "config is BundleConfig:\n    name: \"B\"\n");
    const auto model = tree.write("bundles/B/m.mivra", "M:\n    x is Real: 1.5\n");
    // A sparse file of NUL bytes, and one of random bytes.
    const auto nul = tree.path("bundles/B/Junk.mivra");
    std::filesystem::resize_file(tree.write("bundles/B/Junk.mivra", ""), 8 << 20);
    const auto random = tree.write("bundles/B/Random.mivra", randomBytes(1 << 20));

    MivraContext context({tree.path("bundles").string()});
    ObjectPtr root = loadModelFromFile(model, std::nullopt, context);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getDynamic("x").asReal(), 1.5);
    for (const auto& junk : {nul, random}) {
        bool cut = false;
        EXPECT_EQ(errorsOfSource(context, junk.string(), cut), Mivra::kDocumentErrorCap + 1)
            << junk;
        EXPECT_TRUE(cut) << junk;
    }
    EXPECT_EQ(context.getErrors().size(), 2 * (Mivra::kDocumentErrorCap + 1));
}
