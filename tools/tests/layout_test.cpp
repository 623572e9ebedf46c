// Python's result conversion casts an Object pointer to the most derived proxy class: that is
// sound only while Object sits at offset 0 of every generated class.

#include "mivra/Core/Object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#define MIVRA_TEST_CLASS(cls)
#include "testbed_classes.inc"
#undef MIVRA_TEST_CLASS

namespace {

struct Layout {
    std::string name;
    const void* object;
    const void* whole;
    std::string lastTypeName;
    std::string firstTypeName;
};

template <typename T>
Layout layoutOf(const char* name) {
    auto instance = std::make_shared<T>();
    const Mivra::Core::Object* base = instance.get();
    return {name, base, instance.get(), instance->getTypeList().back(), instance->getTypeList().front()};
}

TEST(GeneratedLayout, ObjectIsAtOffsetZeroOfEveryGeneratedClass) {
    std::vector<Layout> layouts;
#define MIVRA_TEST_CLASS(cls) layouts.push_back(layoutOf<cls>(#cls));
#include "testbed_classes.inc"
#undef MIVRA_TEST_CLASS
    ASSERT_GE(layouts.size(), 20u);
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.object, l.whole);
        EXPECT_EQ(l.lastTypeName, l.name);
        EXPECT_EQ(l.firstTypeName, "Mivra::Core::Object");
    }
}

}  // namespace
