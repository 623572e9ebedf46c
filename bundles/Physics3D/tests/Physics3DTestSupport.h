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

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Physics3DTest {

using Mivra::Core::Any;
using Mivra::Core::AnyType;
using Mivra::Core::Object;
using Mivra::Core::ObjectPtr;
using Names = std::vector<std::string>;

template <typename T>
std::shared_ptr<T> make() {
    return std::make_shared<T>();
}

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

inline Any obj(ObjectPtr object) { return Any::fromObject(std::move(object)); }
inline Any arr(std::vector<Any> items) { return Any::fromArray(std::move(items)); }

inline void set(Object& object, const std::string& key, Any value) {
    object.setDynamic(key, std::move(value));
}

inline std::string thrownBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

inline Names entryNames(const Object& object) {
    std::vector<std::pair<std::string, Any>> entries;
    object.extractEntriesTo(entries);
    Names names;
    for (const auto& entry : entries) names.push_back(entry.first);
    return names;
}

inline std::vector<ObjectPtr> objectFields(const Object& object) {
    std::vector<ObjectPtr> fields;
    object.extractObjectFieldsTo(fields);
    return fields;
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

// A model class whose onInit writes its tag into a log: shows order and count of initialisation.
template <typename T>
class Recorded : public T {
public:
    Recorded(InitLog log, std::string tag) : log_(std::move(log)), tag_(std::move(tag)) {}
    void onInit() override { log_->push_back(tag_); }

private:
    InitLog log_;
    std::string tag_;
};

template <typename T>
std::shared_ptr<Recorded<T>> recorded(const InitLog& log, const std::string& tag) {
    return std::make_shared<Recorded<T>>(log, tag);
}

inline void setOwner(Object& object, const ObjectPtr& owner) {
    Mivra::Core::ObjectInternal::setOwner(object, owner);
}

}  // namespace Physics3DTest
