#include "mivra/Core/Object.h"

#include "mivra/Core/ObjectInternal.h"
#include "mivra/Internal/Log.h"

namespace Mivra::Core {

namespace {

const char* const RootTypeName = "Mivra::Core::Object";

}  // namespace

const std::vector<std::string>& Object::rootTypeList() {
    static const std::vector<std::string> list{RootTypeName};
    return list;
}

Object::Object() = default;

Object::Object(std::string name) : name_(std::move(name)) {}

void Object::appendTypeName(const std::string& qualifiedName) {
    if (typeList_.empty()) {
        // Most generated classes sit one or two levels below the root.
        typeList_.reserve(3);
        typeList_.emplace_back(RootTypeName);
    }
    typeList_.push_back(qualifiedName);
}

Object::~Object() = default;

void Object::onInit() {}

void Object::setDynamic(const std::string& key, Any&& value) {
    dynamicFields_.insert_or_assign(key, std::move(value));
}

void Object::extractObjectFieldsTo(std::vector<ObjectPtr>& out) const {
    for (const auto& [key, value] : dynamicFields_) {
        if (!value.isObject()) continue;
        auto object = value.asObject();
        if (!object) {
            MIVRA_LOG_ERROR("Invalid object in __dynamicFields");
            continue;
        }
        out.push_back(std::move(object));
    }
}

void Object::extractEntriesTo(std::vector<std::pair<std::string, Any>>& out) const {
    for (const auto& [key, value] : dynamicFields_) out.emplace_back(key, value);
}

Any Object::getDynamic(const std::string& key) const {
    auto it = dynamicFields_.find(key);
    if (it == dynamicFields_.end()) return Any();
    return it->second;
}

Any Object::callDynamic(const std::string& key, const std::vector<Any>& /*args*/) {
    MIVRA_LOG_ERROR("{} was not found and will return Any::Undefined", key);
    return Any();
}

void Object::triggerOnInit() {
    if (!beginInitialisation()) return;
    finishInitialisation();
}

bool Object::beginInitialisation() {
    if (initialised_) return false;
    initialised_ = true;
    return true;
}

void Object::finishInitialisation() {
    // Collected first: an onInit below may add dynamic fields to this object and so rehash the map.
    std::vector<ObjectPtr> children;
    for (const auto& [key, value] : dynamicFields_) {
        if (!value.isObject()) continue;
        if (auto object = value.asObject()) children.push_back(std::move(object));
    }
    for (const auto& child : children) child->triggerOnInit();
    onInit();
}

template <>
double Object::get<double>(const std::string& key) const {
    return ObjectInternal::internal_get<AnyType::Real>(*this, key).asReal();
}

template <>
long long Object::get<long long>(const std::string& key) const {
    return ObjectInternal::internal_get<AnyType::Int>(*this, key).asInt();
}

template <>
std::string Object::get<std::string>(const std::string& key) const {
    return ObjectInternal::internal_get<AnyType::String>(*this, key).asString();
}

template <>
bool Object::get<bool>(const std::string& key) const {
    return ObjectInternal::internal_get<AnyType::Bool>(*this, key).asBool();
}

}  // namespace Mivra::Core
