#pragma once
// Helpers shared by the Physics3D tests: building values, reading listings back as names, and
// objects that record when they are initialised.

#include "mivra/Core/Any.h"
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Core/Object.h"
#include "mivra/Core/ObjectInternal.h"
#include "mivra/Math/bundle.h"
#include "mivra/Physics/bundle.h"
#include "mivra/Physics3D/bundle.h"

#include "ModelClassTesting.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Physics3DTest {

using Mivra::Core::AnyType;
using MivraTest::Any;
using MivraTest::entryNames;
using MivraTest::expectNewObjectLists;
using MivraTest::make;
using MivraTest::Object;
using MivraTest::objectFields;
using MivraTest::ObjectPtr;
using MivraTest::thrownBy;
using Names = std::vector<std::string>;

// A new object of the class registered under `key` (Math, Physics and Physics3D keys), as the
// evaluator makes it: lets tables name classes by their keys.
inline ObjectPtr create(const std::string& key) {
    static const auto context = [] {
        auto c = std::make_unique<Mivra::Core::EvaluatorContext>();
        Math_register_factories(c.get());
        Physics_register_factories(c.get());
        Physics3D_register_factories(c.get());
        return c;
    }();
    const auto factory = context->lookup(key);
    if (!factory) throw std::runtime_error("no factory for " + key);
    return (*factory)();
}

inline Any obj(ObjectPtr object) { return MivraTest::object(std::move(object)); }
inline Any arr(std::vector<Any> items) { return MivraTest::array(std::move(items)); }

inline void set(Object& object, const std::string& key, Any value) {
    object.setDynamic(key, std::move(value));
}

// A type-name list: `head`, then each name of `tail` with `prefix` before it.
inline Names chain(Names head, const std::string& prefix, const Names& tail) {
    for (const auto& name : tail) head.push_back(prefix + name);
    return head;
}

// The kinds of the elements of an Array value.
inline std::vector<AnyType> kinds(const Any& array) {
    std::vector<AnyType> result;
    for (const auto& item : array.asArray()) result.push_back(item.getType());
    return result;
}

// The same object held in a field, seen as the base pointer: identity, not value.
inline bool holds(const Any& value, const ObjectPtr& expected) {
    return value.getType() == AnyType::Object && value.asObject() == expected;
}

// Initialisation log shared by the Recorded objects of one test.
using InitLog = std::shared_ptr<std::vector<std::string>>;

inline InitLog newLog() { return std::make_shared<std::vector<std::string>>(); }

// A model class whose onInit writes its tag into a log, and does nothing else: shows order and
// count of initialisation.
template <typename T>
using Recorded = MivraTest::Recording<T, false>;

template <typename T>
std::shared_ptr<Recorded<T>> recorded(const InitLog& log, const std::string& tag) {
    return std::make_shared<Recorded<T>>(log, tag);
}

inline void setOwner(Object& object, const ObjectPtr& owner) {
    Mivra::Core::ObjectInternal::setOwner(object, owner);
}

}  // namespace Physics3DTest
