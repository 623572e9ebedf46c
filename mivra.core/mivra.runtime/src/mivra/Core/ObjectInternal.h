#pragma once
// The evaluator's write access to what an object only offers readers for: its model
// declaration, its owner and its default-valued keys. Tests use it too; Python cannot.

#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"
#include "mivra/ModelDeclFwd.h"

#include <stdexcept>
#include <string>

namespace Mivra::Core {

class ObjectInternal {
public:
    static void setType(Object& object, ModelDeclPtr declaration) {
        object.declaration_ = std::move(declaration);
    }
    static void setOwner(Object& object, const ObjectPtr& owner) { object.owner_ = owner; }
    static void addDefaultKey(Object& object, const std::string& key) {
        object.defaultKeys_.insert(key);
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
