#include "mivra/Core/Object.h"

#include "mivra/Core/ObjectInternal.h"
#include "mivra/Internal/Log.h"

#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>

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

Object::Object(const Object& other)
    : typeList_(other.typeList_),
      declaration_(other.declaration_),
      name_(other.name_),
      owner_(other.owner_),
      initialised_(other.initialised_) {
    if (other.extension_) {
        extension_ = std::make_unique<Extension>();
        extension_->dynamicFields = other.extension_->dynamicFields;
        if (other.extension_->defaultKeys)
            extension_->defaultKeys =
                std::make_unique<std::unordered_set<std::string>>(*other.extension_->defaultKeys);
    }
}

Object& Object::operator=(const Object& other) {
    if (this == &other) return *this;
    Object copy(other);
    typeList_ = copy.typeList_;
    extension_ = std::move(copy.extension_);
    declaration_ = std::move(copy.declaration_);
    name_ = std::move(copy.name_);
    owner_ = std::move(copy.owner_);
    initialised_ = copy.initialised_;
    return *this;
}

namespace {

// Every chain of classes met so far, each list made once and never freed: a list is found from
// the list of the chain above it and the name added below.
struct TypeListKey {
    const std::vector<std::string>* above;
    std::string_view name;
};

struct TypeListKeyLess {
    using is_transparent = void;
    bool operator()(const TypeListKey& a, const TypeListKey& b) const {
        return a.above != b.above ? std::less<>()(a.above, b.above) : a.name < b.name;
    }
};

const std::vector<std::string>* sharedTypeList(const std::vector<std::string>* above,
                                               std::string_view name) {
    // Keys view the name inside the list they lead to, so they stay valid with it.
    static std::mutex mutex;
    static std::map<TypeListKey, std::unique_ptr<const std::vector<std::string>>, TypeListKeyLess>
        lists;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = lists.find(TypeListKey{above, name});
    if (found != lists.end()) return found->second.get();
    auto list = std::make_unique<std::vector<std::string>>();
    list->reserve(above->size() + 1);
    *list = *above;
    list->emplace_back(name);
    const std::vector<std::string>* made = list.get();
    lists.emplace(TypeListKey{above, made->back()}, std::move(list));
    return made;
}

}  // namespace

void Object::appendTypeName(const std::string& qualifiedName) {
    typeList_ = sharedTypeList(&getTypeList(), qualifiedName);
}

namespace {

// Generated constructors pass the same literal for every object of a class: a small cache per
// thread answers those without the lock. An entry is trusted only when the name it holds still
// reads the same, so a literal at a reused address cannot be mistaken.
struct TypeNameEntry {
    const std::vector<std::string>* above = nullptr;
    const char* name = nullptr;
    const std::vector<std::string>* list = nullptr;
};
thread_local TypeNameEntry t_typeNameCache[64];

// An extension module opened after start-up gets its thread-local block (this cache, the
// parser's and the solver's scratch alike: one block per module) from the C library on the
// thread's first touch, and the library aborts the process when memory is short just then, as
// in a load that exhausted it. Touched while the module is being loaded, the loading thread's
// block exists before any load. The C++ library, opened with the module, keeps what a throw
// records in such a block too: without it the first bad_alloc of a thread would end the process.
[[maybe_unused]] const bool g_threadLocalsTouched = [] {
    asm volatile("" : : "r"(&t_typeNameCache[0]) : "memory");
    const int unwinding = std::uncaught_exceptions();
    asm volatile("" : : "r"(unwinding) : "memory");
    return true;
}();

}  // namespace

void Object::appendTypeName(const char* qualifiedName) {
    auto& cache = t_typeNameCache;
    using Entry = TypeNameEntry;
    const std::vector<std::string>* above = &getTypeList();
    const auto slot = ((reinterpret_cast<uintptr_t>(above) >> 4) ^
                       (reinterpret_cast<uintptr_t>(qualifiedName) >> 3)) & 63;
    Entry& entry = cache[slot];
    if (entry.above == above && entry.name == qualifiedName &&
        entry.list->back() == qualifiedName) {
        typeList_ = entry.list;
        return;
    }
    typeList_ = sharedTypeList(above, qualifiedName);
    entry = Entry{above, qualifiedName, typeList_};
}

Object::~Object() = default;

void Object::onInit() {}

void Object::setDynamic(const std::string& key, Any&& value) {
    dynamicFields().insert_or_assign(key, std::move(value));
}

void Object::extractObjectFieldsTo(std::vector<ObjectPtr>& out) const {
    const DynamicFields* fields = dynamicFieldsIfAny();
    if (!fields) return;
    for (const auto& [key, value] : *fields) {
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
    const DynamicFields* fields = dynamicFieldsIfAny();
    if (!fields) return;
    for (const auto& [key, value] : *fields) out.emplace_back(key, value);
}

Any Object::getDynamic(const std::string& key) const {
    const DynamicFields* fields = dynamicFieldsIfAny();
    if (!fields) return Any();
    auto it = fields->find(key);
    if (it == fields->end()) return Any();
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

// The objects of an object's dynamic fields as they stood when its initialisation reached them.
// They are read in place, through the entries of the map, until the map is first written to
// while the walk lasts (by an onInit below or the object's own onInit); from then on the walk
// holds every one of them until it ends. So an entry replaced meanwhile still has its object
// initialised and alive, as if all had been copied at the start, and a walk that no write
// meets makes no copy, and so no atomic reference count update, per object.
class Object::DynamicFieldWalk {
public:
    explicit DynamicFieldWalk(Extension& extension) : extension_(&extension) {
        const DynamicFields& fields = extension.dynamicFields;
        if (fields.size() > std::size(local_)) {
            spill_.reserve(fields.size());
        }
        for (const auto& [key, value] : fields) {
            if (!value.isObject()) continue;
            const ObjectPtr& object = std::get<ObjectPtr>(value.value_);
            if (!object) continue;
            if (count_ < std::size(local_)) {
                local_[count_] = &object;
            } else {
                if (spill_.empty()) spill_.assign(local_, local_ + count_);
                spill_.push_back(&object);
            }
            ++count_;
        }
        extension.walk = this;
    }
    DynamicFieldWalk(const DynamicFieldWalk&) = delete;
    DynamicFieldWalk& operator=(const DynamicFieldWalk&) = delete;
    ~DynamicFieldWalk() {
        if (extension_) extension_->walk = nullptr;
    }

    void initialiseAll() {
        const ObjectPtr* const* entries = spill_.empty() ? local_ : spill_.data();
        for (std::size_t i = 0; i < count_; ++i) {
            if (held_.empty()) {
                if (i + 1 < count_) __builtin_prefetch(entries[i + 1]->get());
                (*entries[i])->triggerOnInit();
            } else {
                held_[i]->triggerOnInit();
            }
        }
    }

    // Before the first write to the fields, or before they go.
    void hold() {
        if (!held_.empty() || count_ == 0) return;
        const ObjectPtr* const* entries = spill_.empty() ? local_ : spill_.data();
        held_.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i) held_.push_back(*entries[i]);
    }
    void detach() {
        hold();
        extension_ = nullptr;
    }

private:
    Extension* extension_;
    // Most objects have a few dynamic fields: their entries are kept here without an allocation.
    const ObjectPtr* local_[8];
    std::vector<const ObjectPtr*> spill_;
    std::size_t count_ = 0;
    std::vector<ObjectPtr> held_;
};

Object::Extension::~Extension() {
    if (walk) walk->detach();
}

void Object::holdWalkedObjects() { extension_->walk->hold(); }

void Object::finishInitialisation() {
    if (!extension_ || extension_->dynamicFields.empty()) {
        onInit();
        return;
    }
    DynamicFieldWalk walk(*extension_);
    walk.initialiseAll();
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
