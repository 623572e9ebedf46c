#pragma once
// Conversions shared by the generated model classes and their bindings: every field, argument
// and result passes between its C++ type and Mivra::Core::Any through these, so all bundles
// convert alike.

#include "mivra/Core/Any.h"
#include "mivra/Core/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The bindings and the registration function are what a module exports for callers outside the
// system; everything else (classes, operator adapters, factories, member-method tables) is private
// to the library that carries the bundle. dynamic_cast across modules still works on the private
// classes: their type information is compared by name.
#define MIVRA_GENERATED_EXPORT __attribute__((visibility("default")))
#define MIVRA_GENERATED_PRIVATE __attribute__((visibility("hidden")))

namespace Mivra::Generated {

inline Mivra::Core::Any toAny(double value) { return Mivra::Core::Any(value); }
inline Mivra::Core::Any toAny(std::int64_t value) { return Mivra::Core::Any(value); }
inline Mivra::Core::Any toAny(bool value) { return Mivra::Core::Any(value); }
inline Mivra::Core::Any toAny(const std::string& value) { return Mivra::Core::Any::fromString(value); }

// An empty pointer becomes Undefined, as Any itself decides.
template <typename T>
Mivra::Core::Any toAny(const std::shared_ptr<T>& value) {
    return Mivra::Core::Any::fromObject(value);
}

template <typename T>
Mivra::Core::Any toAny(const std::vector<T>& values) {
    std::vector<Mivra::Core::Any> items;
    items.reserve(values.size());
    for (const auto& value : values) items.push_back(toAny(value));
    return Mivra::Core::Any(std::move(items));
}

// std::vector<bool> hands out proxies, not bools.
inline Mivra::Core::Any toAny(const std::vector<bool>& values) {
    std::vector<Mivra::Core::Any> items;
    items.reserve(values.size());
    for (bool value : values) items.push_back(Mivra::Core::Any(value));
    return Mivra::Core::Any(std::move(items));
}

template <typename T>
struct FromAny;

template <>
struct FromAny<double> {
    static double read(const Mivra::Core::Any& value) { return value.asReal(); }
};
template <>
struct FromAny<std::int64_t> {
    static std::int64_t read(const Mivra::Core::Any& value) { return value.asInt(); }
};
template <>
struct FromAny<bool> {
    static bool read(const Mivra::Core::Any& value) { return value.asBool(); }
};
template <>
struct FromAny<std::string> {
    static std::string read(const Mivra::Core::Any& value) { return value.asString(); }
};
// An object of another class reads as an empty pointer, without a message.
template <typename T>
struct FromAny<std::shared_ptr<T>> {
    static std::shared_ptr<T> read(const Mivra::Core::Any& value) {
        return std::dynamic_pointer_cast<T>(value.asObject());
    }
};
template <typename T>
struct FromAny<std::vector<T>> {
    static std::vector<T> read(const Mivra::Core::Any& value) {
        std::vector<T> items;
        for (const auto& item : value.asArray()) items.push_back(FromAny<T>::read(item));
        return items;
    }
};

// Array fields are emptied before the value is read, and keep the elements appended before an
// element that fails to convert.
template <typename Stored, typename Wanted = Stored>
void assignArray(std::vector<Stored>& field, const Mivra::Core::Any& value) {
    field.clear();
    for (const auto& item : value.asArray()) field.push_back(FromAny<Wanted>::read(item));
}

// The stored elements seen as the narrower class of a narrowed array field.
template <typename Narrow, typename Stored>
std::vector<std::shared_ptr<Narrow>> narrowAll(const std::vector<std::shared_ptr<Stored>>& items) {
    std::vector<std::shared_ptr<Narrow>> result;
    result.reserve(items.size());
    for (const auto& item : items) result.push_back(std::dynamic_pointer_cast<Narrow>(item));
    return result;
}

}  // namespace Mivra::Generated
