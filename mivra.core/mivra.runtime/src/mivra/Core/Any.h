#pragma once
// The one value type through which every runtime value passes: field reads and writes by name,
// evaluated expressions, and the arguments and results of registered methods.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Mivra::Core {

class Object;

// The numbers cross into Python as module constants: they never change.
enum class AnyType : int32_t {
    Int = 0,
    Real = 1,
    Bool = 2,
    String = 3,
    Object = 4,
    Array = 5,
    Undefined = 6,
};

class Any {
public:
    Any();
    Any(double value);
    Any(int64_t value);
    Any(bool value);
    Any(std::string&& value);
    Any(std::vector<Any>&& value);
    // An empty pointer gives Undefined: an Object value never holds an empty pointer.
    Any(std::shared_ptr<Object>&& value);

    // A raw pointer (a string literal included) would otherwise silently become a Bool.
    template <typename T>
    Any(T*) = delete;

    // A copy that runs out of memory throws std::bad_alloc and leaves both values as they were.
    Any(const Any& other);
    Any(Any&&) = default;
    Any& operator=(const Any& other);
    Any& operator=(Any&&) = default;
    ~Any() = default;

    static Any fromString(std::string value);
    static Any fromArray(std::vector<Any> value);
    static Any fromObject(std::shared_ptr<Object> value);

    AnyType getType() const { return type_; }
    bool isInt() const { return type_ == AnyType::Int; }
    bool isReal() const { return type_ == AnyType::Real; }
    bool isBool() const { return type_ == AnyType::Bool; }
    bool isString() const { return type_ == AnyType::String; }
    bool isObject() const { return type_ == AnyType::Object; }
    bool isArray() const { return type_ == AnyType::Array; }
    bool isUndefined() const { return type_ == AnyType::Undefined; }

    // Each throws std::runtime_error when the value is of another kind; asReal also accepts an Int.
    double asReal() const;
    int64_t asInt() const;
    bool asBool() const;
    std::string asString() const;
    const std::vector<Any>& asArray() const;
    std::shared_ptr<Object> asObject() const;

    static const char* typeToString(const AnyType& type);
    const char* typeAsString() const;

    // Objects compare by identity, arrays element by element, values of different kinds never.
    bool operator==(const Any& other) const;
    bool operator!=(const Any& other) const;

private:
    friend class ObjectInternal;
    friend class Object;

    using Value =
        std::variant<double, int64_t, bool, std::string, std::vector<Any>, std::shared_ptr<Object>>;

    // std::variant's own copy constructor, when the alternative's copy throws, leaves a variant
    // whose destruction visits an alternative that was never made. A string or an array is
    // therefore copied outside the variant first and moved in; the other alternatives copy
    // without allocating.
    static bool allocatesToCopy(const Value& value) {
        return std::holds_alternative<std::string>(value) ||
               std::holds_alternative<std::vector<Any>>(value);
    }
    static Value copyAllocating(const Value& value);

    // Every query goes by the stored kind: the alternative order does not follow AnyType.
    AnyType type_;
    Value value_;
};

inline Any::Any(const Any& other)
    : type_(other.type_),
      value_(allocatesToCopy(other.value_) ? copyAllocating(other.value_) : other.value_) {}

inline Any& Any::operator=(const Any& other) {
    if (allocatesToCopy(other.value_)) return *this = Any(other);
    type_ = other.type_;
    value_ = other.value_;
    return *this;
}

// Writes the value's text: strings unquoted, objects as their address, arrays as "[a, b]".
std::ostream& operator<<(std::ostream& os, const Any& value);

}  // namespace Mivra::Core
