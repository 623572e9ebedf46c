// Loads whose cost must stay in proportion to their text, and bundle directories holding
// entries that are no model files to read: the load goes on and says what it passed over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
#include "mivra/Core/Object.h"

using namespace Mivra::Core;
using namespace Mivra::Core::Api;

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
