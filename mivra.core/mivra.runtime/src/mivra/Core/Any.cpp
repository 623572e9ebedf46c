/*
 * Keeps a kind tag and a variant in step, so that one value can be a number, text, array, object
 * reference or nothing. Constructors set both together, and every later query trusts the tag
 * before it reads the variant, which is why a mismatch between them would surface as
 * std::bad_variant_access. The accessors check the tag and throw on the wrong kind, while
 * comparison and printing switch on it and recurse through arrays.
 */
#include "mivra/Core/Any.h"

#include <ostream>
#include <stdexcept>

namespace Mivra::Core {

// Undefined is stored as an empty object pointer. The alternative is named explicitly because a
// default-built variant would hold a double instead.
Any::Any() : type_(AnyType::Undefined), value_(std::in_place_type<std::shared_ptr<Object>>) {}
Any::Any(double value) : type_(AnyType::Real), value_(std::in_place_type<double>, value) {}
Any::Any(int64_t value) : type_(AnyType::Int), value_(std::in_place_type<int64_t>, value) {}
Any::Any(bool value) : type_(AnyType::Bool), value_(std::in_place_type<bool>, value) {}
Any::Any(std::string&& value)
    : type_(AnyType::String), value_(std::in_place_type<std::string>, std::move(value)) {}
Any::Any(std::vector<Any>&& value)
    : type_(AnyType::Array), value_(std::in_place_type<std::vector<Any>>, std::move(value)) {}
// The tag is initialised before the variant, following the member order in the class, so the
// pointer is tested while it still holds its object. With the order reversed, the move would empty
// it first and every object would be tagged Undefined.
Any::Any(std::shared_ptr<Object>&& value)
    : type_(value ? AnyType::Object : AnyType::Undefined),
      value_(std::in_place_type<std::shared_ptr<Object>>, std::move(value)) {}

// Accepts only a string or an array: for another alternative the std::get below throws. The copy
// that may run out of memory is a plain local, so a failure unwinds before a variant exists, and
// the moves that follow allocate nothing.
Any::Value Any::copyAllocating(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::string copy = *text;
        return Value(std::in_place_type<std::string>, std::move(copy));
    }
    std::vector<Any> copy = std::get<std::vector<Any>>(value);
    return Value(std::in_place_type<std::vector<Any>>, std::move(copy));
}

// The factories take their argument by value, so a caller may pass an lvalue, which the
// rvalue-only constructors refuse.
Any Any::fromString(std::string value) { return Any(std::move(value)); }
Any Any::fromArray(std::vector<Any> value) { return Any(std::move(value)); }
Any Any::fromObject(std::shared_ptr<Object> value) { return Any(std::move(value)); }

double Any::asReal() const {
    if (type_ == AnyType::Real) return std::get<double>(value_);
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (type_ == AnyType::Int) return static_cast<double>(std::get<int64_t>(value_));
    throw std::runtime_error("Any does not represent a Real");
}

int64_t Any::asInt() const {
    if (type_ != AnyType::Int) throw std::runtime_error("Any does not represent an Int");
    return std::get<int64_t>(value_);
}

bool Any::asBool() const {
    if (type_ != AnyType::Bool) throw std::runtime_error("Any does not represent a Bool");
    return std::get<bool>(value_);
}

std::string Any::asString() const {
    if (type_ != AnyType::String) throw std::runtime_error("Any does not represent a String");
    return std::get<std::string>(value_);
}

// The reference points into this value and is good only until it is assigned to or destroyed.
const std::vector<Any>& Any::asArray() const {
    if (type_ != AnyType::Array) throw std::runtime_error("Any does not represent an Array");
    return std::get<std::vector<Any>>(value_);
}

std::shared_ptr<Object> Any::asObject() const {
    if (type_ != AnyType::Object) throw std::runtime_error("Any does not represent an Object");
    return std::get<std::shared_ptr<Object>>(value_);
}

const char* Any::typeToString(const AnyType& type) {
    switch (type) {
        case AnyType::Int: return "Int";
        case AnyType::Real: return "Real";
        case AnyType::Bool: return "Bool";
        case AnyType::String: return "String";
        case AnyType::Object: return "Object";
        case AnyType::Array: return "Array";
        case AnyType::Undefined: return "Undefined";
    }
    // Reached only by a number cast to the enum from outside its range, such as 7.
    throw std::runtime_error("typeToString called with unknown value " +
                             std::to_string(static_cast<int32_t>(type)));
}

const char* Any::typeAsString() const { return typeToString(type_); }

bool Any::operator==(const Any& other) const {
    // Besides saving work, this makes a Real holding NaN equal to itself, though not to a copy of
    // itself.
    if (this == &other) return true;
    // Kinds are not converted, so Int 1 and Real 1.0 differ.
    if (type_ != other.type_) return false;
    switch (type_) {
        case AnyType::Int: return std::get<int64_t>(value_) == std::get<int64_t>(other.value_);
        case AnyType::Real: return std::get<double>(value_) == std::get<double>(other.value_);
        case AnyType::Bool: return std::get<bool>(value_) == std::get<bool>(other.value_);
        case AnyType::String:
            return std::get<std::string>(value_) == std::get<std::string>(other.value_);
        case AnyType::Object:
            return std::get<std::shared_ptr<Object>>(value_) ==
                   std::get<std::shared_ptr<Object>>(other.value_);
        case AnyType::Array: {
            const auto& a = std::get<std::vector<Any>>(value_);
            const auto& b = std::get<std::vector<Any>>(other.value_);
            if (a.size() != b.size()) return false;
            // Elements go through this same operator, so nested arrays compare in depth; [1, 2]
            // against [1, 3] ends at index 1.
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!(a[i] == b[i])) return false;
            return true;
        }
        case AnyType::Undefined: return true;
    }
    return false;
}

bool Any::operator!=(const Any& other) const { return !(*this == other); }

std::ostream& operator<<(std::ostream& os, const Any& value) {
    switch (value.getType()) {
        case AnyType::Int: os << value.asInt(); break;
        case AnyType::Real: os << value.asReal(); break;
        case AnyType::Bool: os << (value.asBool() ? "true" : "false"); break;
        case AnyType::String: os << value.asString(); break;
        // The cast to void pointer selects the stream's address output.
        case AnyType::Object: os << static_cast<const void*>(value.asObject().get()); break;
        case AnyType::Array: {
            os << '[';
            bool first = true;
            for (const auto& element : value.asArray()) {
                if (!first) os << ", ";
                first = false;
                // Recursion prints nested arrays in place: an Int 1 beside an array of true and x
                // gives [1, [true, x]].
                os << element;
            }
            os << ']';
            break;
        }
        case AnyType::Undefined: os << "Undefined"; break;
    }
    return os;
}

}  // namespace Mivra::Core
