#pragma once
// The evaluator's write access to what an object only offers readers for: its model
// declaration, its owner and its default-valued keys. Tests use it too; Python cannot.

#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"
#include "mivra/ModelDeclFwd.h"

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

namespace Mivra::Core {

class ObjectInternal {
public:
    static void setType(Object& object, ModelDeclPtr declaration) {
        object.declaration_ = std::move(declaration);
    }
    static void setOwner(Object& object, const ObjectPtr& owner) { object.owner_ = owner; }
    static void addDefaultKey(Object& object, const std::string& key) {
        auto& keys = object.extension().defaultKeys;
        if (!keys) keys = std::make_unique<std::unordered_set<std::string>>();
        keys->insert(key);
    }

    // Object::setDynamic with a key the caller no longer needs: a plain object's entry takes it
    // without a copy; any other object is written through its own setDynamic.
    static void storeField(Object& object, std::string&& key, Any&& value) {
        if (typeid(object) == typeid(Object)) {
            object.dynamicFields().insert_or_assign(std::move(key), std::move(value));
        } else {
            object.setDynamic(key, std::move(value));
        }
    }

    // The object in the field `key`, for walks down an object tree that copy no pointer at each
    // step: null when the field is missing or Undefined, and the exception of Any::asObject
    // when it holds another kind. A plain object's entry is pointed at in place (valid while
    // that entry is not replaced); any other object is read through its getDynamic into `held`.
    static const ObjectPtr* objectField(const Object& object, const std::string& key,
                                        ObjectPtr& held) {
        if (typeid(object) == typeid(Object)) {
            const Object::DynamicFields* fields = object.dynamicFieldsIfAny();
            if (!fields) return nullptr;
            auto found = fields->find(key);
            if (found == fields->end() || found->second.isUndefined()) return nullptr;
            // Throws, as for any other reader.
            if (!found->second.isObject()) (void)found->second.asObject();
            return &std::get<ObjectPtr>(found->second.value_);
        }
        Any value = object.getDynamic(key);
        if (value.isUndefined()) return nullptr;
        held = value.asObject();
        return &held;
    }

    // The field `key` as an Any of kind Wanted, read through the virtual getDynamic so that
    // declared fields of generated classes are found too. For Real an Int is converted.
    template <AnyType Wanted>
    static Any internal_get(const Object& object, const std::string& key) {
        Any value = object.getDynamic(key);
        if (value.isUndefined()) throw std::runtime_error("Could not find key " + key);
        if constexpr (Wanted == AnyType::Real) {
            if (value.isInt()) return Any(value.asReal());
        }
        if (value.getType() != Wanted)
            throw std::runtime_error("Caller requested wrong type for " + key + ", was " +
                                     Any::typeToString(value.getType()));
        return value;
    }
};

}  // namespace Mivra::Core
