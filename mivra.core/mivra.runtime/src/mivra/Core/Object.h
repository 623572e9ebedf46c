#pragma once
// Base of every runtime object: plain objects made for models without a compiled class, and
// every generated model class. Its virtual operations are the reflective interface through
// which the evaluator, the API and Python reach the fields of any object by name.

#include "mivra/Core/Any.h"
#include "mivra/ModelDeclFwd.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Mivra::Core {

class Object;
class ObjectInternal;
using ObjectPtr = std::shared_ptr<Object>;

class Object {
public:
    Object();
    explicit Object(std::string name);
    // Copies every member, the dynamic fields and default-valued keys included.
    Object(const Object& other);
    Object& operator=(const Object& other);

    // Generated model classes override every operation from setDynamic to triggerOnInit and
    // rely on this slot order: do not reorder or insert.
    virtual ~Object();
    virtual void onInit();
    virtual void setDynamic(const std::string& key, Any&& value);
    virtual void extractObjectFieldsTo(std::vector<ObjectPtr>& out) const;
    virtual void extractEntriesTo(std::vector<std::pair<std::string, Any>>& out) const;
    virtual Any getDynamic(const std::string& key) const;
    virtual Any callDynamic(const std::string& key, const std::vector<Any>& args);
    // Post-order and at most once per object, so a cycle of references terminates.
    virtual void triggerOnInit();

    // From the root class to the most derived class.
    const std::vector<std::string>& getTypeList() const {
        return typeList_ ? *typeList_ : rootTypeList();
    }
    std::string getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    // Empty when the object has no owner or the owner no longer exists.
    ObjectPtr getOwner() const { return owner_.lock(); }
    ModelDeclPtr getType() const { return declaration_; }
    bool isDefault(const std::string& key) const {
        return extension_ && extension_->defaultKeys && extension_->defaultKeys->count(key) != 0;
    }

    // Typed read of a declared or dynamic field; instantiated for double (an Int is converted),
    // long long, std::string and bool. Throws "Could not find key <key>" for a missing or
    // Undefined field and "Caller requested wrong type for <key>, was <kind>" otherwise.
    template <typename T>
    T get(const std::string& key) const;

    // The objects of class T among those that extractObjectFieldsTo lists, in that order.
    template <typename T>
    std::vector<std::shared_ptr<T>> getValues() const {
        std::vector<ObjectPtr> fields;
        extractObjectFieldsTo(fields);
        std::vector<std::shared_ptr<T>> result;
        for (const auto& field : fields) {
            if (!field) continue;
            if (auto typed = std::dynamic_pointer_cast<T>(field)) result.push_back(std::move(typed));
        }
        return result;
    }

protected:
    // For the constructors of derived classes: records the class's fully qualified name.
    void appendTypeName(const std::string& qualifiedName);
    // The same for a name that lives as long as the program, as generated classes pass it.
    void appendTypeName(const char* qualifiedName);

    // The parts of triggerOnInit that an override needs: it calls beginInitialisation first and
    // returns unless it yields true (the flag is set by then, so the object is never entered
    // twice), initialises the objects of its own and its bases' object fields, and ends with
    // finishInitialisation (the dynamic fields' objects, then onInit).
    bool beginInitialisation() {
        if (initialised_) return false;
        initialised_ = true;
        return true;
    }
    void finishInitialisation();

private:
    friend class ObjectInternal;

    // The list of a plain object, shared by all of them.
    static const std::vector<std::string>& rootTypeList();

    using DynamicFields = std::unordered_map<std::string, Any>;

    class DynamicFieldWalk;

    // What most objects of generated classes never get: fields set by name that the class does
    // not declare, and keys stored from defaults. Made by the first write and kept from then on,
    // so that an object without them pays one pointer.
    struct Extension {
        DynamicFields dynamicFields;
        std::unique_ptr<std::unordered_set<std::string>> defaultKeys;
        // The initialisation that is walking these fields, while one runs.
        DynamicFieldWalk* walk = nullptr;
        ~Extension();
    };

    // For every write: a walk over the fields first takes its own hold of the objects it has
    // still to reach, since the write may replace one.
    DynamicFields& dynamicFields() {
        if (extension_ && extension_->walk) holdWalkedObjects();
        return extension().dynamicFields;
    }
    // Made by the first write of either kind.
    Extension& extension() {
        if (!extension_) extension_ = std::make_unique<Extension>();
        return *extension_;
    }
    void holdWalkedObjects();
    // Null while there are none.
    const DynamicFields* dynamicFieldsIfAny() const {
        return extension_ ? &extension_->dynamicFields : nullptr;
    }

    // Null while the object is of the root class alone. Otherwise one list that every object
    // with the same chain of classes shares: it lives as long as the program and never changes.
    const std::vector<std::string>* typeList_ = nullptr;
    std::unique_ptr<Extension> extension_;
    ModelDeclPtr declaration_;
    std::string name_;
    // Weak, so that an object tree is not a cycle of strong references.
    std::weak_ptr<Object> owner_;
    bool initialised_ = false;
};

template <>
double Object::get<double>(const std::string& key) const;
template <>
long long Object::get<long long>(const std::string& key) const;
template <>
std::string Object::get<std::string>(const std::string& key) const;
template <>
bool Object::get<bool>(const std::string& key) const;

}  // namespace Mivra::Core
