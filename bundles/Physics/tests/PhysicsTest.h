#pragma once
// Helpers shared by the tests of the physics bundles.

#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace PhysicsTest {

using Mivra::Core::Any;
using Mivra::Core::Object;
using Mivra::Core::ObjectPtr;
using Entries = std::vector<std::pair<std::string, Any>>;

template <class T>
ObjectPtr make() {
    return std::make_shared<T>();
}

inline Any object(ObjectPtr p) { return Any::fromObject(std::move(p)); }
inline Any array(std::vector<Any> items) { return Any(std::move(items)); }

inline Entries entriesOf(const Object& o) {
    Entries entries;
    o.extractEntriesTo(entries);
    return entries;
}

inline std::vector<ObjectPtr> objectFieldsOf(const Object& o) {
    std::vector<ObjectPtr> out;
    o.extractObjectFieldsTo(out);
    return out;
}

template <class Held>
std::vector<ObjectPtr> upcast(const std::vector<std::shared_ptr<Held>>& items) {
    return std::vector<ObjectPtr>(items.begin(), items.end());
}

// A type-name list: "Mivra::Core::Object", then each name below Mivra (after `prefix`).
inline std::vector<std::string> chainOf(const std::vector<std::string>& names, const std::string& prefix = "") {
    std::vector<std::string> chain{"Mivra::Core::Object"};
    for (const auto& n : names) chain.push_back("Mivra::" + prefix + n);
    return chain;
}

// A member-method table's name read as its class's key ("Physics__System" -> "Physics::System").
inline std::string keyOf(std::string tableName) {
    for (size_t at = tableName.find("__"); at != std::string::npos; at = tableName.find("__", at + 2))
        tableName.replace(at, 2, "::");
    return tableName;
}

inline std::string thrownBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// An object of class Base whose onInit appends its label to a shared log.
template <class Base>
class Recording : public Base {
public:
    Recording(std::vector<std::string>& log, std::string label) : log_(log), label_(std::move(label)) {}
    void onInit() override { log_.push_back(label_); }

private:
    std::vector<std::string>& log_;
    std::string label_;
};

// A class as a new object of it lists itself: its type-name list, its entries with their values,
// and how many (empty) object fields it lists.
struct ClassListing {
    const char* name;
    std::function<ObjectPtr()> make;
    std::vector<std::string> chain;
    Entries entries;
    size_t objectFields;
};

inline void expectListing(const ClassListing& row) {
    SCOPED_TRACE(row.name);
    const auto o = row.make();
    EXPECT_EQ(o->getTypeList(), row.chain);
    EXPECT_EQ(entriesOf(*o), row.entries);
    EXPECT_EQ(objectFieldsOf(*o), std::vector<ObjectPtr>(row.objectFields));
}

// A method the object's table lacks: Undefined and exactly one error line naming it.
inline void expectMissingMethod(Object& o, const std::string& name) {
    MivraTest::LogCapture log;
    EXPECT_TRUE(o.callDynamic(name, {Any(1.0)}).isUndefined());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, name + " was not found and will return Any::Undefined"), 1u);
}

}  // namespace PhysicsTest
